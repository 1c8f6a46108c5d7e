/*
 * Tells which call-progress tones are on the line, sample by sample. Each enabled channel passes
 * the sample through an optional borrowed filter, its own filter, a smoothed level and two
 * thresholds, and the report bits of the tones found are merged into one mask, which speech can
 * blank for a while. New constants reach a channel in two steps: its flag is set, then one update
 * is accepted.
 */
#include "modem/datapump/lowspeed/line/filter_bank.h"

#include "modem/datapump/dsp/arithmetic.h"

namespace k41::pump {
namespace {

constexpr int speech_hold = 4000;  // samples
constexpr CallProgressChannel::Agc high_target_agc = {4096, 1638, 0x7FFF}, low_target_agc = {200, 2000, 0x7FFF};

bool exists(int channel) { return channel >= 0 && channel < CallProgressFilterBank::size; }

// The outputs are kept with 16 fraction bits, which the narrow filters need.
i16 CallProgressFilt_ToneDetFilter(CallProgressChannel& channel, i16 x) {
    for (std::size_t i = 0; i < channel.states.size(); ++i) {
        const CallProgressToneParams::Biquad& c = channel.params.sections[i];
        BiquadState& s = channel.states[i];
        // The coefficients have 14 fraction bits, and the factor 4 brings the products to the
        // output's 16. With b0 = 16384 alone, an input of 100 gives 6553600, which the shift turns
        // back into 100.
        const i64 forward = i64{c.b0} * x + i64{c.b1} * s.x1 + i64{c.b2} * s.x2;
        const i64 feedback = i64{c.a1} * s.y1 + i64{c.a2} * s.y2;
        x = wrap16(s.advance(x, sat32(4 * forward + (feedback >> 14))) >> 16);
    }
    return x;
}

bool CallProgressFilt_SmoothingThresholding(CallProgressChannel& channel, i16 x) {
    const CallProgressToneParams& params = channel.params;
    channel.level = sat32(i64{mult16_16(abs_16(x), params.gain)} + mult32_16(channel.level, params.smoothing));
    const i32 level = channel.level >> 16;
    // With thresholds of 300 on and 200 off, a level of 250 keeps a present tone but does not
    // start one.
    channel.present = channel.present ? level >= params.off_threshold : level > params.on_threshold;
    return channel.present;
}

// A borrowed filter runs on its owner's coefficients and delay states, even while the owner is
// disabled.
bool hears_tone(CallProgressFilterBank& bank, CallProgressChannel& channel, i16 x, i16 levelled) {
    const CallProgressRouting& routing = channel.routing;
    if (!routing.bypass_agc) x = levelled;
    if (routing.pre_filter) {
        x = CallProgressFilt_ToneDetFilter(bank.channels[*routing.pre_filter], x);
        // Squaring two tones yields one at their difference, for instance 90 Hz from 350 and 440
        // Hz, for the channel's own filter to pick out.
        if (routing.square) x = sat16(mul_q15(x, x));
    }
    return CallProgressFilt_SmoothingThresholding(channel, CallProgressFilt_ToneDetFilter(channel, x));
}

}  // namespace

void CallProgressFilt_Init(CallProgressFilterBank& bank) {
    bank = {};
    for (CallProgressChannel& channel : bank.channels) channel.agc = high_target_agc;
}

void CallProgressFilt_SetUpdateFlag(CallProgressFilterBank& bank, int channel) {
    if (exists(channel)) bank.channels[channel].reload = true;
}

void CallProgressFilt_UpdateConstants(CallProgressFilterBank& bank, int channel, const CallProgressToneParams& params,
                                      ChannelAgc agc) {
    if (!exists(channel) || !bank.channels[channel].reload) return;
    const CallProgressChannel::Agc& wanted = agc == ChannelAgc::low_target ? low_target_agc : high_target_agc;
    bank.channels[channel].agc.target = wanted.target;
    bank.channels[channel].agc.rate = wanted.rate;
    CallProgressFilt_AddTone(bank, channel, params);
}

bool CallProgressFilt_AddTone(CallProgressFilterBank& bank, int channel, const CallProgressToneParams& params,
                              CallProgressRouting routing) {
    if (!exists(channel)) return false;
    if (routing.pre_filter && !exists(*routing.pre_filter)) routing.pre_filter.reset();
    // The adapted gain is carried over, while filter memory, level, presence and the reload flag
    // start afresh, so the next update needs the flag set again.
    bank.channels[channel] = {.params = params, .routing = routing, .agc = bank.channels[channel].agc, .enabled = true};
    return true;
}

bool CallProgressFilt_RemoveTone(CallProgressFilterBank& bank, int channel) {
    if (!exists(channel)) return false;
    bank.channels[channel].enabled = false;
    bank.channels[channel].states = {};
    return true;
}

bool CallProgressFilt_GetToneState(const CallProgressFilterBank& bank, int channel) {
    return exists(channel) && bank.channels[channel].present;
}

// Changes the channel's stored copy, so repeated calls add up until CallProgressFilt_AddTone
// replaces the parameters.
void CallProgressFilt_ChangeThresholds(CallProgressFilterBank& bank, int channel, int shift) {
    if (!exists(channel)) return;
    CallProgressToneParams& params = bank.channels[channel].params;
    params.on_threshold = scale_by(params.on_threshold, shift);
    params.off_threshold = scale_by(params.off_threshold, shift);
}

void CallProgressFilt_VoiceProtection(CallProgressFilterBank& bank, bool enable, bool speech) {
    bank.guard = enable;
    bank.speech = enable && speech;
}

u8 CallProgressFilt_Detector(CallProgressFilterBank& bank, i16 x) {
    u8 mask = 0;
    // Every channel's gain follows the line, so that one enabled later starts at the level it will see.
    for (CallProgressChannel& channel : bank.channels) {
        const i16 levelled = dpsk_AGC(x, channel.agc.gain, channel.agc.rate, channel.agc.target);
        if (channel.enabled && hears_tone(bank, channel, x, levelled))
            mask |= static_cast<u8>(channel.params.report >> 8);
    }
    if (!bank.guard) return mask;
    // Speech restarts the hold at every sample. Once it stops, 3999 samples stay blanked and the
    // 4000th reports again. The channels keep tracking meanwhile, and
    // CallProgressFilt_GetToneState is not blanked.
    bank.guard_hold = bank.speech ? speech_hold : std::max(0, bank.guard_hold - 1);
    return bank.guard_hold > 0 ? 0 : mask;
}

}  // namespace k41::pump
