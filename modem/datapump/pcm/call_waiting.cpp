/*
 * Judges whether one or two steady tones stand out from the received samples. CWDetect folds each
 * hop of a block into the smoothed power spectrum held in CwDetState, then weighs the two
 * strongest peaks against the rest and against the tone bands. CwDetOpen has to come first, since
 * it sets the FFT memory and bin_hz, by which CWDetect divides.
 */
#include "modem/datapump/pcm/call_waiting.h"

#include <algorithm>
#include <numeric>

#include "modem/datapump/dsp/spectrum.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int hop = CwDetState::points / 2;
constexpr int highest_hz = 3100;

struct Thresholds {
    int strong, weak, dual_first, dual_second, power_shift;
};
// The pcm shift is one bit less, so the same bins read twice as high there. Power smoothed in one
// mode therefore does not fit the other's limits.
constexpr Thresholds v34_thresholds{500, 400, 1000, 700, 14};
constexpr Thresholds pcm_thresholds{400, 300, 800, 500, 13};

void smooth_spectrum(CwDetState& detector, std::span<const i16> samples, const Thresholds& limits) {
    std::array<i16, CwDetState::points + 2> bins;
    std::ranges::copy(samples, detector.window.begin() + hop);
    veksFFTFwd_RToCCS_16s_Sfs(detector.window.data(), bins.data(), detector.memory->fft, 4,
                              detector.memory->fft_buffer);
    std::ranges::copy(samples, detector.window.begin());

    const i16* bin = bins.data();
    for (i16& smoothed : detector.power) {
        const int power = static_cast<int>((i64{bin[0]} * bin[0] + bin[1] * bin[1]) >> limits.power_shift);
        // The cap, 6000 for v34 and 4800 for pcm, keeps the value within i16 and bounds the time a
        // loud signal takes to fade.
        smoothed = static_cast<i16>(std::min(smoothed + (power - smoothed) / 8, 12 * limits.strong));
        bin += 2;
    }
}

// A tone falls between two bins, so peaks are measured over neighbouring pairs.
std::pair<SpectralPeak, SpectralPeak> two_highest_peaks(std::span<const int> power) {
    return two_strongest_peaks(0, std::ssize(power) - 1, [power](int i) { return power[i] + power[i + 1]; });
}

int nearest_bin(const SpectralPeak& peak, std::span<const int> power) {
    if (peak.bin == 0) return 0;
    return peak.bin + (power[peak.bin + 1] >= power[peak.bin]);
}

}  // namespace

// Clears the history but leaves the bands as they are. The memory is held by pointer, so it must
// outlive the detector.
void CwDetOpen(CwDetState& detector, const V92WorkMem& memory, int sample_rate) {
    detector.power = {};
    detector.window = {};
    detector.memory = &memory;
    detector.bin_hz = sample_rate / CwDetState::points;
}

CwResult CWDetect(std::span<const i16, 96> block, CwDetState& detector, CwMode mode) {
    const Thresholds& limits = mode == CwMode::v34 ? v34_thresholds : pcm_thresholds;
    for (std::size_t at = 0; at < block.size(); at += hop) smooth_spectrum(detector, block.subspan(at, hop), limits);

    std::array<int, hop> above_floor;
    std::ranges::transform(detector.power, above_floor.begin(),
                           [&](int p) { return std::max(0, p - detector.power[0]); });
    const auto power = std::span(above_floor).first(std::min(highest_hz / detector.bin_hz + 1, hop));

    const auto [first, second] = two_highest_peaks(power);
    const int rest = std::accumulate(power.begin(), power.end(), 0) - first.power - second.power;
    // Silence ends here too, as 0 >= 0. A first peak of 1000 passes with a rest of 499 but not
    // with 500.
    if (2 * rest >= first.power) return CwResult::nothing;

    const auto within = [&](CwDetState::Band band, int bin) {
        return bin >= band.low_hz / detector.bin_hz && bin <= band.high_hz / detector.bin_hz + 1;
    };
    const int first_bin = nearest_bin(first, power);
    // Two peaks in the dual band settle the result: under v34, 1100 with 650 gives nothing and is
    // not tried as a single tone.
    if (within(detector.dual_tone, first_bin) && within(detector.dual_tone, nearest_bin(second, power)))
        return first.power > limits.dual_first && second.power > limits.dual_second ? CwResult::dual_tone
                                                                                    : CwResult::nothing;
    if (!within(detector.single_tone, first_bin) || first.power < limits.weak) return CwResult::nothing;
    return first.power > limits.strong ? CwResult::single_tone : CwResult::weak_tone;
}

}  // namespace k41::pump
