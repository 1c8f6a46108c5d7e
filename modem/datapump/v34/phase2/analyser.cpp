#include "modem/datapump/v34/phase2/analyser.h"

#include <algorithm>

#include "modem/datapump/v34/phase2/transmitter.h"

namespace k41::pump {
namespace {

using Stage = ChAnState::Stage;
using PerTone = std::array<i32, probe_tones>;

constexpr int settle_samples = 32;
constexpr int gap_samples = 200;  // in which L1 gives way to L2

// Phases are compared over `lag` frames: L1's short one tolerates 9 Hz of offset, and L2's long one is the finer.
struct Plan {
    int frames;
    int lag;
};
constexpr Plan l1_plan = {10, 4};
constexpr Plan l2_plan = {16, ChAnState::max_lag};

constexpr int tone_bin(int index) { return 2 * (index + 1); }

i16 sAmplifier(int x, AgcSetting agc) {
    return Mult16_32_16(agc.shift < 0 ? x >> -agc.shift : x << agc.shift, agc.gain);
}

// Chooses the gain that brings L1 to an energy of 3000 << 16 (an rms of about 9900); false when there is nothing to
// amplify. The square root is taken of the energy's share of 3000 once the energy has been brought near 3000.
bool ChAn_AdjustAGC(ChAnState& analyser) {
    constexpr i32 target = 3000, silence = 29;
    AgcSetting& agc = analyser.agc;
    i32 energy = 0;
    for (const i16 x : analyser.block) energy += sAmplifier(x, agc) * sAmplifier(x, agc) >> 6;
    if (energy <= silence) return false;

    const int n = norm(energy);
    int k = 0, e = 0;
    while ((e = (energy << n) >> (16 - k)) < target) ++k;
    int exponent = n + k;
    const i16 share = std::min<i16>(Utldivide1_15(target, e), q15_one);
    int gain = agc.gain * SQRT(share, exponent) >> 15;
    for (; gain > 0 && gain <= 0x2FFF; gain *= 2) --exponent;
    agc = {wrap16(agc.shift + exponent), wrap16(gain)};
    return true;
}

ChAnState::Bins ChAn_GetFFT(ChAnState& analyser) {
    std::array<PackedCplx16, probe_fft_size> data{};
    for (int i = 0; i < probe_fft_size; ++i) {
        data[i] = CMNRotateSignal({analyser.block[i], 0}, analyser.rotation);
        analyser.rotation += analyser.rotation_step;
    }
    veksFFTFwd_CToC_16sc_Sfs(data.data(), data.data(), analyser.objects->fft, 1, analyser.objects->fft_buffer);

    ChAnState::Bins bins{};
    std::copy_n(data.begin(), bins.size(), bins.begin());
    return bins;
}

// A tone counts by how far it stands above the noise beside it, out of 128; the weak ones not at all. The tones are
// first brought together to the top of the word, so that the ratios keep their fractions.
PerTone tone_weights(const ProbeSpectrum& power) {
    PerTone tones{}, weights{};
    for (int k = 0; k < probe_tones; ++k) tones[k] = power[tone_bin(k)];
    const int shift = norm(std::ranges::max(tones));
    for (int k = 0; k < probe_tones; ++k)
        if (probe_has_tone(k + 1)) weights[k] = (tones[k] << shift) / std::max(power[tone_bin(k) - 1], 1);
    const i32 step = std::max(std::ranges::max(weights) >> 7, 1);
    for (i32& weight : weights) {
        weight = std::min(weight / step, 128);
        if (weight <= 3) weight = 0;
    }
    return weights;
}

struct Line {
    i32 slope;
    i32 intercept;
};

Line weighted_linreg(const PerTone& y, const PerTone& weights) {
    i64 w = 0, wx = 0, wy = 0, wxx = 0, wxy = 0;
    for (int x = 0; x < probe_tones; ++x) {
        w += weights[x];
        wx += weights[x] * x;
        wxx += weights[x] * x * x;
        wy += i64{weights[x]} * y[x];
        wxy += i64{weights[x]} * y[x] * x;
    }
    const i64 determinant = wxx * w - wx * wx;
    if (determinant == 0) return {};
    return {wrap32((w * wxy - wx * wy) / determinant), wrap32((wy * wxx - wx * wxy) / determinant)};
}

// The angle by which a tone's bin has turned from the earlier frame to this one, Q15 radians. The product is halved
// until it fits sixteen bits, and its angle taken to 1/4096 radian.
i32 tone_turn(PackedCplx16 current, PackedCplx16 earlier) {
    constexpr int largest_part = 32700, phase_scale = -12, to_q15 = 8;
    i32 re = sum32(Mult32_16_16(current.re, earlier.re), Mult32_16_16(current.im, earlier.im));
    i32 im = sum32(Mult32_16_16(current.re, earlier.im), -Mult32_16_16(current.im, earlier.re));
    while (abs_32(re) > largest_part || abs_32(im) > largest_part) re >>= 1, im >>= 1;
    const PackedCplx16 turn = {static_cast<i16>(re), static_cast<i16>(im)};
    i16 angle = 0;
    veksPhase_16sc_Sfs(&turn, &angle, 1, phase_scale);
    return angle * to_q15;
}

// Adds the offsets that two frames show, times the frames between them. All tones move alike with a frequency offset,
// and in proportion to their frequency with a clock offset.
void P2GetOffsets(const ChAnState::Bins& current, const ChAnState::Bins& earlier, ProbeMeasurement& measurement) {
    constexpr i32 ppm_per_slope = 79576;         // Q15: from radians per tone per frame
    constexpr i32 fiftieths_per_radian = 19099;  // Q15, of a 32nd of the intercept

    PerTone turns{};
    for (int k = 0; k < probe_tones; ++k) turns[k] = tone_turn(current[tone_bin(k)], earlier[tone_bin(k)]);
    // The tones that are not sent take their neighbours' mean; their weight is 0 in any case.
    for (int k = 1; k < probe_tones - 1; ++k)
        if (!probe_has_tone(k + 1)) turns[k] = (turns[k - 1] + turns[k + 1]) / 2;
    const Line line = weighted_linreg(turns, tone_weights(measurement.power));
    measurement.timing += wrap16(-(i64{line.slope} * ppm_per_slope) >> 15);
    measurement.frequency += wrap16((i64{line.intercept >> 5} * fiftieths_per_radian) >> 15);
}

i32 ChAn_ImdCalculate(const ProbeSpectrum& power) {
    constexpr int empty_bin = 12, tone_beside = 14;
    return sat32(i64{power[empty_bin]} * 32768 / std::max(power[tone_beside], 1));
}

// Takes in a full block; true when it was the plan's last.
bool measure(ChAnState& analyser, ProbeMeasurement& measurement, Plan plan) {
    const ChAnState::Bins bins = ChAn_GetFFT(analyser);
    for (int i = 0; i < probe_bins; ++i) measurement.power[i] = sum32(measurement.power[i], sat32(energy_of(bins[i])));

    ChAnState::Bins& earlier = analyser.history[analyser.frames % plan.lag];
    if (analyser.frames >= plan.lag) P2GetOffsets(bins, earlier, measurement);
    earlier = bins;
    if (++analyser.frames < plan.frames) return false;

    const int spans = (plan.frames - plan.lag) * plan.lag;
    for (i32* sum : {&measurement.timing, &measurement.frequency}) *sum /= spans;
    measurement.intermodulation = ChAn_ImdCalculate(measurement.power);
    return true;
}

bool ChAn_ReceveBuf(ChAnState& analyser, i16 x) {
    analyser.block[analyser.samples] = x;
    analyser.samples = (analyser.samples + 1) % probe_fft_size;
    return analyser.samples == 0;
}

void enter(ChAnState& analyser, Stage stage) {
    analyser.stage = stage;
    analyser.samples = analyser.frames = 0;
}

}  // namespace

void ChAn_Init(ChAnState& analyser, const Ph2LibObjects& objects) {
    enter(analyser, Stage::settle);
    analyser.objects = &objects;
    analyser.has_signal = false;
    analyser.agc = {1, q14_one};
    analyser.rotation = analyser.rotation_step = 0;
    analyser.l1 = analyser.l2 = {};
}

bool ChAn_ChirpAnaliser(ChAnState& analyser, i16 sample, i16 dc) {
    constexpr i32 step_per_fiftieth = to_fixed<i32>(0.02 / phase2_sample_rate, 32);
    const int x = sample - dc;
    switch (analyser.stage) {
    case Stage::settle:
        if (++analyser.samples == settle_samples) enter(analyser, Stage::set_gain);
        return false;
    case Stage::set_gain:
        if (!ChAn_ReceveBuf(analyser, sat16(x))) return false;
        analyser.has_signal = ChAn_AdjustAGC(analyser);
        enter(analyser, Stage::l1);
        return !analyser.has_signal;
    case Stage::l1:
        if (ChAn_ReceveBuf(analyser, sAmplifier(x, analyser.agc)) && measure(analyser, analyser.l1, l1_plan))
            enter(analyser, Stage::gap);
        return false;
    case Stage::gap:
        analyser.rotation_step = analyser.l1.frequency * step_per_fiftieth;
        if (++analyser.samples == gap_samples) enter(analyser, Stage::l2);
        return false;
    case Stage::l2:  // it is 6 dB below L1
        return ChAn_ReceveBuf(analyser, sAmplifier(2 * x, analyser.agc)) && measure(analyser, analyser.l2, l2_plan);
    }
    return false;
}

}  // namespace k41::pump
