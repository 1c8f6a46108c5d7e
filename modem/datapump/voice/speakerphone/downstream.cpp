/*
 * Each line sample passes through a limiter that applies the volume code, then through a gate
 * whose gain is carried in the state from sample to sample. The gate compares the envelopes before
 * and after the line canceller, so both are measured before it runs. The gain-only path leaves
 * envelopes and gate untouched.
 */
#include "modem/datapump/voice/speakerphone/downstream.h"

namespace k41::pump {
namespace {

constexpr i32 RefLevelTable[] = {924, 1436, 1980, 3004, 4092, 6140, 8316, 12412, 16764, 24956};

i16 SpAgc(SpDownstream& state, const SpWords& words, i16 sample) {
    if (words.flags & sp_flag::gain_control_off) return sample;
    const int volume_code = words.level >> 8 & 0x0F;
    if (volume_code == sp_mute_code) return 0;
    // A larger reference means a quieter output: level 0x5500 holds code 5, so 6140 becomes full
    // scale and a steady peak of 3070 leaves at half. Codes 10 to 14 share the last entry.
    return state.limiter.limit(sample, RefLevelTable[std::min<int>(volume_code, std::size(RefLevelTable) - 1)]);
}

i16 SpLoopGainReduction(SpDownstream& state, const SpWords& words, i16 sample) {
    constexpr i32 near_noise = 20480, echo_taken = 1024, mostly_echo = 18432, minimum_kept = 11584;
    constexpr i32 floor = 0;  // no operation sets it
    const SpCode &line = state.line_code, &cleaned = state.cleaned_code;

    // The more the canceller takes away, the more of the signal was our own.
    const bool was_echo = SpDivr(line.minimum, cleaned.minimum) < echo_taken;
    // Both codes divide the same noise, so this ratio is the cleaned envelope over the line's;
    // below 0.56 the present sound counts as echo.
    const bool is_echo = SpDivr(line.value, cleaned.value) < mostly_echo;
    state.cleaned_code.refresh_minimum(minimum_kept);

    state.reducing = true;
    if (words.flags & sp_flag::loop_gain_reduction_off) return sample;
    const i64 gain = SpRound16(state.gain) >> 16;
    // A code above 20480 means an envelope under 1.6 times the noise, which shuts the gate at
    // once.
    if (line.value > near_noise || cleaned.value > near_noise) {
        state.gain = floor;
    } else if (!was_echo && !is_echo) {
        state.reducing = false;
        state.gain = SpSaturate32(gain * 65472 + 0x3FFFFFF);  // up by 1/32 of full scale a sample
    } else {
        // Rounding ends this decay at an upper half of 1024, 1/32 of full gain; only the branch
        // for noise reaches 0.
        state.gain = SpSaturate32(gain * 65504 + (floor >> 11));  // down over 2048 samples
    }
    return SpSaturate16(SpRound15(sample * (state.gain >> 16)) >> 15);
}

}  // namespace

void SpNecDownstream(SpDownstream& state, const SpWords& words, std::span<const i16> cancelled, std::span<i16> block) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        const i16 sample = state.high_pass.filter(cancelled[i]);
        // Must read the raw sample before the last statement overwrites it.
        state.line.PowerIIR(block[i]);
        state.cleaned.PowerIIR(sample);
        state.line_noise.track(state.line.power);
        state.noise.track(state.cleaned.power);
        state.line_code.update(state.noise, state.line);
        state.cleaned_code.update(state.noise, state.cleaned);
        block[i] = SpLoopGainReduction(state, words, SpAgc(state, words, sample));
    }
}

void SpNecDownstreamGainOnly(SpDownstream& state, const SpWords& words, std::span<i16> block) {
    for (i16& sample : block) sample = SpAgc(state, words, sample);
}

}  // namespace k41::pump
