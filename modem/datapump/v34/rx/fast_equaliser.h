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

// The V.34 receiver's equaliser: 72 taps, three to two symbols, from one period of PP as its delay line holds it.
constexpr int pp_samples = 72;
constexpr int pp_main_tap = 51;  // where the largest tap is wanted
using PpPeriod = std::span<const PackedCplx16, pp_samples>;
void TapsCalcFun(PpPeriod received, std::span<Vek32sc, pp_samples> taps);

// The transform that TapsCalcFun works with: each part of the input a sixteenth, the sums an eighth of that.
void dft72(std::span<const PackedCplx16, pp_samples> x, std::span<Vek32sc, pp_samples> bins);

// Any other length, and any other signal: the control channel's equaliser from PPh.
struct FastEqualiser {
    std::span<const PackedCplx16> received;  // three samples to two symbols, the last at a symbol's instant
    PackedCplx16 (*symbol)(int n);           // what the equaliser shall put out
    int main_tap;                            // where the largest tap is wanted
};
void inverse_channel_taps(const FastEqualiser& training, std::span<Vek32sc> taps);

// Bin `k` of the discrete Fourier transform, with the input's own scale.
Vek64sc dft_bin(std::span<const PackedCplx16> x, int k);

}  // namespace k41::pump
