// The state of a FIR filter: one block, with this header first.
//
// A single-rate filter is the multi-rate filter with both factors 1. Each output of an iteration has a row of taps,
// oldest sample first and padded in front to whole registers, so that the output is one forward dot product with a
// window of the line. The line is straight, not a ring: samples are appended, and when it is full its history slides
// back to the start.
#pragma once

#include "modem/veks/core/packed.h"
#include "modem/veks/core/variant.h"

namespace veks {

enum class FirKind : u32 {
    real = 0x46493039,  // "FI09"
    complex = 0x46493130,
    real_multi_rate = 0x46493131,
    complex_multi_rate = 0x46493132,
};

template <class Sample>
constexpr FirKind fir_kind(bool multi_rate) {
    if (ComplexElement<Sample>) return multi_rate ? FirKind::complex_multi_rate : FirKind::complex;
    return multi_rate ? FirKind::real_multi_rate : FirKind::real;
}

struct FirShape {
    int taps;
    bool multi_rate = false;
    int up = 1, up_phase = 0;
    int down = 1, down_phase = 0;

    // The samples that one output can reach; the length of the caller's delay line.
    constexpr int history() const { return (taps - 1) / up + 1; }
};

}  // namespace veks

struct alignas(16) VekFirState {
    veks::FirKind kind;
    veks::FirShape shape;
    bool allocated;
    int exponent;  // the filter's gain is the stored taps times 2^exponent
    int row_length;
    int line_length;
    int position;  // of the next sample; at least row_length samples lie before it

    // Where the arrays lie, in bytes from the header.
    int rows_offset, newest_offset, taps_offset, line_offset;

    template <class T>
    T* at(int offset) const {
        return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(this) + offset);
    }

    // A complex filter has two rows for each output: (re, -im) pairs for the real part, then (im, re).
    template <class Sample>
    Sample* row(int output) const {
        return at<Sample>(rows_offset) + output * row_length * veks::part_count<Sample>;
    }

    // For each output, its newest sample, counted from the iteration's first: -1 .. down - 1.
    int* newest() const { return at<int>(newest_offset); }

    // Cut to 16 bits, in the caller's order.
    template <class Sample>
    Sample* taps() const {
        return at<Sample>(taps_offset);
    }

    template <class Sample>
    Sample* line() const {
        return at<Sample>(line_offset);
    }

    template <class Sample>
    VekStatusCode check_kind() const {
        const bool matches = kind == veks::fir_kind<Sample>(false) || kind == veks::fir_kind<Sample>(true);
        return matches ? VekStatusCode::ok : VekStatusCode::wrong_context;
    }
};
