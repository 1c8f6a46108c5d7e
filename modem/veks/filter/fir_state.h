// The state of a FIR filter: one block, an 80-byte header of twenty 32-bit words, then the arrays that it names.
//
// The header names its arrays by their byte offsets from the header, so that it is the same in 32- and 64-bit builds.
// The 32-bit taps are kept reversed and shifted to fit 16 bits, so that every output is a forward dot product of the
// taps with a window of samples, oldest first. Beside them each variant keeps 16-bit copies in the arrangement that
// its kernels read. Each variant has its own layout (fir_state.cpp lists them), and a state serves only the variant
// that built it.
//
// A single-rate line keeps its window of the last n samples at `position`. The one-sample filter writes each sample
// twice, n places apart, so that the window never wraps; a block copies its first samples behind the window and then
// reads the caller's input in place, and leaves the history at the line's start.
//
// A multi-rate filter takes its outputs in cycles of 4 * up, which advance 4 * down samples. For each output of a
// cycle it has where its window starts and a row of coefficients, one per window sample: no output needs any index
// arithmetic of its own.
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

// A single-rate line takes this many samples in place through the work buffer at a time.
constexpr int fir_work_samples = 4096;

}  // namespace veks

struct alignas(16) VekFirState {
    veks::FirKind kind;
    u32 wide_taps_offset;  // i32 (complex: pairs), reversed and shifted
    u32 line_offset;
    i32 taps;
    i32 up;
    i32 copy_limit;  // the most input samples that a block copies behind the history (complex: counted in parts)
    i32 down;
    i32 first_pass;  // multi-rate: outputs taken from the line before the input is read in place (complex: doubled)
    i32 exponent;    // the filter's gain is the stored taps times 2^exponent
    u32 narrow_taps_offset;
    i32 position;  // single-rate: where the window of the last n samples starts
    u32 starts_offset;
    i32 stride;   // w7 real: the length of each tap row; multi-rate a6 and w7: the bytes from one row to the next
    i32 history;  // multi-rate: the samples kept (complex: counted in parts)
    u32 work_offset;
    i32 allocated;
    i32 up_phase, down_phase;
    u32 reserved[2];

    template <class T>
    T* at(u32 offset) const {
        return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(this) + offset);
    }

    template <class Sample>
    veks::WithParts<Sample, i32>* wide_taps() const {
        return at<veks::WithParts<Sample, i32>>(wide_taps_offset);
    }

    template <class Sample>
    Sample* line() const {
        return at<Sample>(line_offset);
    }

    // Single-rate real: the taps (w7: four rows of `stride`, row k the taps after k + 1 zeros). Complex: a row of
    // (re, -im) pairs for the real parts of the products, then one of (im, re) for the imaginary parts. Multi-rate:
    // the coefficient rows.
    i16* narrow_taps() const { return at<i16>(narrow_taps_offset); }

    // Multi-rate, for each output of a cycle and then the cycle's advance: in px and m6 where its window starts, in
    // samples from the line's start; in a6 and w7 the step in bytes from the previous output's window.
    i32* starts() const { return at<i32>(starts_offset); }

    bool multi_rate() const {
        return kind == veks::FirKind::real_multi_rate || kind == veks::FirKind::complex_multi_rate;
    }

    template <class Sample>
    VekStatusCode check_kind() const {
        const bool matches = kind == veks::fir_kind<Sample>(false) || kind == veks::fir_kind<Sample>(true);
        return matches ? VekStatusCode::ok : VekStatusCode::wrong_context;
    }
};

static_assert(sizeof(VekFirState) == 80 && offsetof(VekFirState, exponent) == 8 * 4 &&
              offsetof(VekFirState, work_offset) == 14 * 4 && offsetof(VekFirState, down_phase) == 17 * 4);
