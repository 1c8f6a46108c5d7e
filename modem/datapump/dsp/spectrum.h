// The 64-point power spectrum that the tone classifiers share: 150 Hz to the bin at 9600 Hz.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/veks/types.h"

namespace k41::pump {

struct Fft64 {
    static constexpr std::size_t points = 64;

    VekFftCtx_16s* spec = nullptr;
    u8* buffer = nullptr;
};

bool allocate(Fft64& fft);
void release(Fft64& fft);

// |X|^2 / 2^16 of the first 64 samples.
std::array<i32, Fft64::points / 2> power_spectrum(const Fft64& fft, std::span<const i32> samples);

}  // namespace k41::pump
