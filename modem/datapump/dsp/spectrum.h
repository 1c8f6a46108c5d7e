// The 64-point power spectrum that the tone classifiers share: 150 Hz to the bin at 9600 Hz.
#pragma once

#include <array>
#include <span>
#include <utility>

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

// |X|^2 of the first 64 samples, from the transform scaled down by 2^4.
std::array<i64, Fft64::points / 2> squared_bins(const Fft64& fft, std::span<const i32> samples);

// |X|^2 / 2^16 of the first 64 samples.
std::array<i32, Fft64::points / 2> power_spectrum(const Fft64& fft, std::span<const i32> samples);

// A tone falls between bins, so a peak is the power of a window of neighbouring bins, named by one of them.
struct SpectralPeak {
    int bin = 0;
    i32 power = 0;
};

// The strongest window and the strongest one apart from it, over bins [first_bin, end_bin); `window(bin)` gives a
// window's power, never negative. The second must also rise above the window before it, so that the first peak's
// other shoulder does not count as a second tone.
template <class Window>
std::pair<SpectralPeak, SpectralPeak> two_strongest_peaks(int first_bin, int end_bin, Window window) {
    SpectralPeak first, second;
    i32 previous = 0;
    for (int bin = first_bin; bin < end_bin; ++bin) {
        const SpectralPeak here{bin, window(bin)};
        const bool apart = bin > first.bin + 1;
        if (apart && here.power > second.power && here.power > previous) second = here;
        if (here.power > first.power) {
            if (apart) second = first;
            first = here;
        }
        previous = here.power;
    }
    return {first, second};
}

}  // namespace k41::pump
