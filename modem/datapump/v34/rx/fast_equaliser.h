// An equaliser in one step, from a periodic training signal with a flat spectrum (PP, or PPh on the control channel).
// The spectrum of one received period, over that of the signal sent, is the channel's; the taps are its inverse.
#pragma once

#include "modem/datapump/v34/arithmetic.h"

namespace k41::pump {

// The equalisers' outputs have this many fraction bits.
constexpr int equaliser_shift = 11;

// Takes the carrier's drift out of consecutive periods of `length` samples, and leaves their mean, as of the last
// sample's time, in the first. Returns the phase step per sample that undoes the drift.
i32 average_periods(std::span<PackedCplx16> periods, int length);

struct FastEqualiser {
    std::span<const PackedCplx16> received;  // three samples to two symbols, the last at a symbol's instant
    PackedCplx16 (*symbol)(int n);           // what the equaliser shall put out
    int main_tap;                            // where the largest tap is wanted
};

void TapsCalcFun(const FastEqualiser& training, std::span<Vek32sc> taps);

// Bin `k` of the discrete Fourier transform, with the input's own scale.
Vek64sc dft_bin(std::span<const PackedCplx16> x, int k);

}  // namespace k41::pump
