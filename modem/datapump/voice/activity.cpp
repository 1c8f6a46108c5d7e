#include "modem/datapump/voice/activity.h"

#include <algorithm>
#include <numeric>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// ---- Voice activity.

constexpr std::size_t vad_window = 80;
constexpr int vad_memory = 50;  // spectra in the average, and blocks between decisions

bool vadSilenceProtect(std::span<const i16> samples) {
    constexpr int narrowest_swing = 1400;
    const auto [lowest, highest] = std::ranges::minmax(samples);
    return highest < lowest + narrowest_swing;
}

void vadSpecAverage(VadState& state, const Fft64& fft, std::span<const i16> samples) {
    std::array<i16, vad_window> windowed;
    veksWinHann_16s(samples.data(), windowed.data(), vad_window);
    std::array<i32, Fft64::points> widened;
    std::copy_n(windowed.begin(), widened.size(), widened.begin());
    const auto spectrum = power_spectrum(fft, widened);
    for (std::size_t bin = 0; bin < state.average.size(); ++bin)
        state.average[bin] += spectrum[bin] - state.average[bin] / vad_memory;
}

VoiceActivity vadVoiceToneEval(const VadState& state) {
    const auto energy = [&](int first_bin, int last_bin) {
        return std::accumulate(&state.average[first_bin], &state.average[last_bin] + 1, i64{});
    };
    const i64 up_to_1050_hz = energy(1, 7), from_1500_hz = energy(10, 24);
    return from_1500_hz > up_to_1050_hz / 4 ? VoiceActivity::voice : VoiceActivity::tone;
}

// ---- Peaks.

constexpr int first_bin = 1, last_bin = 20;  // 150 to 3000 Hz

using Spectrum = decltype(VtdState::average);

struct Peak {
    int bin = 0;
    i32 power = 0;
    int neighbour = 0;    // the larger of the two beside it
    bool spills = false;  // into that neighbour, which then counts as part of the tone
};

// The second peak lies more than a bin away from `other`, and cannot spill into the bin that `other` chose.
Peak strongest(const Spectrum& spectrum, const Peak* other = nullptr) {
    Peak peak{.bin = 0};
    for (int bin = first_bin; bin <= last_bin; ++bin) {
        const bool apart = !other || std::abs(bin - other->bin) > 1;
        if (apart && (peak.bin == 0 || spectrum[bin] > peak.power)) peak = {bin, spectrum[bin]};
    }
    peak.neighbour = spectrum[peak.bin - 1] > spectrum[peak.bin + 1] ? peak.bin - 1 : peak.bin + 1;
    peak.spills = spectrum[peak.neighbour] > peak.power / 8 && peak.neighbour != (other ? other->neighbour : 0);
    if (peak.spills) peak.power = sat32(i64{peak.power} + spectrum[peak.neighbour]);
    return peak;
}

// The peaks must stand 18 dB above the other bins. The coarse rounding makes a faint signal count as no tone.
bool VtdPeakToAvg(const Spectrum& spectrum) {
    const auto coarse = [](i32 power) { return round_shift(i64{power}, 16); };
    const Peak first = strongest(spectrum), second = strongest(spectrum, &first);
    const bool two_tones = second.power >= first.power / 4;
    const int peaks = two_tones ? 2 : 1;
    const int other_bins = last_bin - peaks - first.spills - second.spills;

    i64 total = 0;
    for (int bin = first_bin; bin <= last_bin; ++bin) total += coarse(spectrum[bin]);
    const i64 in_peaks = coarse(first.power) + (two_tones ? coarse(second.power) : 0);
    return (total - in_peaks) / other_bins < in_peaks / peaks / 64;
}

}  // namespace

VoiceActivity VoiceActivityDetector(VadState& state, const Fft64& fft, std::span<const i16> block) {
    if (vadSilenceProtect(block.first(vad_window))) return state.decision = VoiceActivity::silence;
    vadSpecAverage(state, fft, block.first(vad_window));
    vadSpecAverage(state, fft, block.last(vad_window));
    if (++state.blocks > vad_memory) {
        state.blocks = 0;
        state.decision = vadVoiceToneEval(state);
    }
    return state.decision;
}

bool VtdToneDiscriminator(VtdState& state, const Fft64& fft, std::span<const i32> block) {
    // Without a transform, or without a whole transform's worth of samples, there is nothing to judge.
    if (!fft.spec || block.size() < Fft64::points) return state.tonal;
    const auto squares = squared_bins(fft, block);
    for (std::size_t bin = first_bin; bin < squares.size(); ++bin)
        state.average[bin] += (sat32(2 * squares[bin]) - state.average[bin]) >> 2;

    // It takes two blocks in a row to change the verdict.
    const bool disagrees = VtdPeakToAvg(state.average) != state.tonal;
    if (disagrees && state.doubted) state.tonal = !state.tonal;
    state.doubted = disagrees && !state.doubted;
    return state.tonal;
}

}  // namespace k41::pump
