#include "modem/voice/pump/speakerphone/downstream.h"

namespace k41::pump {
namespace {

constexpr i32 RefLevelTable[] = {924, 1436, 1980, 3004, 4092, 6140, 8316, 12412, 16764, 24956};

i16 SpAgc(SpDownstream& state, i16 sample) {
    if (state.volume_code == sp_mute_code) return 0;
    return state.limiter.limit(sample, RefLevelTable[std::min<int>(state.volume_code, std::size(RefLevelTable) - 1)]);
}

i16 SpLoopGainReduction(SpDownstream& state, i16 sample) {
    constexpr i32 near_noise = q15(0.625);
    const SpCode &line = state.line_code, &cleaned = state.cleaned_code;

    // The more the canceller takes away, the more of the signal was our own.
    const bool was_echo = SpDivr(line.minimum, cleaned.minimum) < q15(1 / 32.);
    const bool is_echo = SpDivr(line.value, cleaned.value) < q15(0.5625);
    state.cleaned_code.refresh_minimum(q15(0.3535));

    const bool only_noise = line.value > near_noise || cleaned.value > near_noise;
    state.reducing = only_noise || was_echo || is_echo;
    if (only_noise)
        state.gain = 0;
    else if (state.reducing)
        state.gain -= state.gain >> 11;
    else
        state.gain = SpSaturate32(i64{state.gain} + (sp_most >> 5));
    return SpSaturate16(round_shift(sample * (state.gain >> 16), 15));
}

}  // namespace

void SpNecDownstream(SpDownstream& state, std::span<const i16> cancelled, std::span<i16> block) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        const i16 sample = state.high_pass.filter(cancelled[i]);
        state.line.PowerIIR(block[i]);
        state.cleaned.PowerIIR(sample);
        state.noise.track(state.cleaned.power);
        state.line_code.update(state.noise, state.line);
        state.cleaned_code.update(state.noise, state.cleaned);
        block[i] = SpLoopGainReduction(state, SpAgc(state, sample));
    }
}

void SpNecDownstreamGainOnly(SpDownstream& state, std::span<i16> block) {
    for (i16& sample : block) sample = SpAgc(state, sample);
}

}  // namespace k41::pump
