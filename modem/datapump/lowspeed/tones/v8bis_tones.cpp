/*
 * Follows the tones in the received signal block by block. V8bisToneDetect smooths the power
 * spectrum kept in the context, classify matches its two strongest peaks against the table, and
 * the time for which one match holds is added up. When the match changes, report_segment sends the
 * old tone if its length was plausible.
 */
#include "modem/datapump/lowspeed/tones/v8bis_tones.h"

#include <algorithm>

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/dsp/spectrum.h"
#include "modem/datapump/shell/context.h"

namespace k41::pump {
namespace {

// A second_hz of 0 marks a single tone; it matches because frequency_of gives 0 for an absent
// peak.
struct Segment {
    int first_hz, second_hz;
    int longer_than_ms, shorter_than_ms;
};

// In the order of V8bisTone (V.8bis, 7.1).
constexpr Segment V8bisToneTable[] = {
    {1375, 2002, 200, 500}, {1529, 2225, 200, 500}, {650, 0, 50, 350}, {1150, 0, 50, 350},
    {400, 0, 50, 350},      {1900, 0, 50, 350},     {980, 0, 50, 350}, {1650, 0, 50, 350},
};

constexpr int bin_hz = legacy_rate / Fft64::points;

using Spectrum = std::array<i32, 32>;

std::pair<SpectralPeak, SpectralPeak> strongest_peaks(const Spectrum& p) {
    return two_strongest_peaks(1, std::ssize(p) - 1, [&p](int k) { return p[k - 1] + p[k] + p[k + 1]; });
}

// The peak's centre of gravity, rounded down; 0 for one too weak to count.
int frequency_of(const Spectrum& p, SpectralPeak peak) {
    constexpr i32 noise_floor = 50;
    if (peak.power <= noise_floor) return 0;
    i64 moment = 0;
    for (int k = peak.bin - 1; k <= peak.bin + 1; ++k) moment += i64{p[k]} * k;
    // Dividing by peak.power is right only while that is the sum of the same three bins. Equal
    // power in bins 6 and 7 gives 6.5 bins, or 975 Hz.
    return static_cast<int>(moment * bin_hz / peak.power);
}

std::optional<V8bisTone> classify(const Spectrum& power) {
    const auto [first, second] = strongest_peaks(power);
    const int f1 = frequency_of(power, first);
    // A second peak below a quarter of the first counts as absent, which lets a single-tone row
    // match.
    const int f2 = 4 * second.power < first.power ? 0 : frequency_of(power, second);
    const auto near = [](int a, int b) { return abs_32(a - b) < 100; };

    std::optional<V8bisTone> match;
    for (int code = 0; const Segment& row : V8bisToneTable) {
        if ((near(f1, row.first_hz) && near(f2, row.second_hz)) ||
            (near(f2, row.first_hz) && near(f1, row.second_hz))) {
            // The last matching row wins: 1065 Hz alone is near both 1150 and 980, and is taken as
            // 980.
            match = static_cast<V8bisTone>(code);
        }
        ++code;
    }
    return match;
}

void report_segment(L1Context& ctx, V8bisTone tone, int duration_ms) {
    const Segment& row = V8bisToneTable[raw(tone)];
    if (duration_ms <= row.longer_than_ms || duration_ms >= row.shorter_than_ms) return;
    const u8 report = v8bis_tone_report + raw(tone);
    send_report(ctx, DpReplyId::DP_TONE_DETECTION_RESULTS, bytes_of(report));
}

}  // namespace

void V8bisToneDetect(L1Context& ctx, std::span<const i32> block) {
    if (block.size() < Fft64::points) return;
    V8bisToneState& state = ctx.v8bisTones;
    const Spectrum latest = power_spectrum(ctx.workMem.fft64, block);
    // Each block closes a third of the gap: a bin at 0 that now measures 900 goes to 300, 500,
    // 633.
    for (std::size_t k = 0; k < latest.size(); ++k) state.power[k] += (latest[k] - state.power[k]) / 3;

    const std::optional<V8bisTone> tone = classify(state.power);
    if (tone != state.tone) {
        if (state.tone) report_segment(ctx, *state.tone, state.duration_ms);
        state.duration_ms = 0;
    }
    const int block_ms = (static_cast<int>(block.size()) * 1000 + legacy_rate / 2) / legacy_rate;
    // Saturation holds an endless tone above every upper limit, so it is not reported when it
    // stops.
    if (tone) state.duration_ms = sat16(state.duration_ms + block_ms);
    state.tone = tone;
}

}  // namespace k41::pump
