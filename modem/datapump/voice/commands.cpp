// The handlers of the controller's voice commands.
#include <optional>

#include "modem/datapump/shell/commands.h"
#include "modem/datapump/shell/context.h"
#include "modem/datapump/shell/pump.h"
#include "modem/datapump/voice/voice.h"

namespace k41::pump {
namespace {

using enum VoiceModeCode;

void run_half_duplex(L1Context& ctx, VoiceDirection row) {
    VoiceFullDuplexRelay(ctx, false);
    VoiceSetSeqs(ctx, row);
}

void run_full_duplex(L1Context& ctx, VoiceDirection row) {
    VoiceFullDuplexRelay(ctx, true);
    VoiceSetSeqs(ctx, row);
}

void enter_mode(L1Context& ctx, VoiceModeCode mode) {
    VoiceInit(ctx.voice);
    switch (mode) {
    case leave: return IdleConfig(ctx);
    case idle: return run_half_duplex(ctx, VoiceDirection::idle);
    case record_phone:
    case record_line: return run_half_duplex(ctx, VoiceDirection::record);
    case play_phone:
    case play_line: return run_half_duplex(ctx, VoiceDirection::play);
    case record_microphone: VoiceSpkRelay(ctx, false); return VoiceSetSeqs(ctx, VoiceDirection::record_microphone);
    case play_speaker: VoiceMicRelay(ctx, false); return VoiceSetSeqs(ctx, VoiceDirection::play_speaker);
    case play_headset: return run_full_duplex(ctx, VoiceDirection::play_speaker);
    case telephone_emulation:
    case speakerphone:
    case full_duplex: return run_full_duplex(ctx, VoiceDirection::idle);
    }
}

void apply_gain_word(L1Context& ctx, u16 keep, u16 word) {
    enum SpeakerMode { all_off, speaker_on, microphone_on, both_on };
    const auto field = [=](GainField which) -> std::optional<u8> {
        if (keep >> raw(which) & gain_field_mask) return std::nullopt;
        return word >> raw(which) & gain_field_mask;
    };
    if (const auto on = field(GainField::microphone); on == 0 || on == gain_field_mask) VoiceMicRelay(ctx, *on);
    if (const auto gain = field(GainField::receiver_gain)) VoiceMicLevel(ctx, *gain);
    if (const auto level = field(GainField::speaker_level)) VoiceSpkLevel(ctx, *level);

    const auto mode = field(GainField::speaker_mode);
    if (mode == all_off || mode == both_on) VoiceFullDuplexRelay(ctx, mode == both_on);
    if (mode == speaker_on) VoiceSpkRelay(ctx, true);
    if (mode == microphone_on) VoiceMicRelay(ctx, true);
}

}  // namespace

void ModemVceModeInit(L1Context& ctx) {
    const auto mode = ctx.voice.mode = static_cast<VoiceModeCode>(ctx.reply.payload[0]);
    LY2CleanData(*ctx.cram);
    const bool off_hook = ctx.callProgress.type == CallProgressType::voice || ctx.afe->off_hook;
    const bool has_speaker = mode == play_speaker || mode == telephone_emulation || mode == speakerphone;
    if (ctx.voice.pending && off_hook && has_speaker) VoiceConfigDelayed(ctx);

    if (ctx.voiceActive)
        enter_mode(ctx, mode);
    else if (mode == idle)
        VoiceFullDuplexRelay(ctx, false);
    ModemNop(ctx);
}

// Byte 0, the sensitivity, has no effect: the threshold is fixed.
void ModemVceSetParams(L1Context& ctx) {
    ctx.voice.watch.silence = {.armed = true, .period_100ms = ctx.reply.payload[1]};
    ModemNop(ctx);
}

void ModemVceTaskConfig(L1Context& ctx) {
    const auto& payload = ctx.reply.payload;
    VoiceConfig(ctx, VoiceRate{payload[0]}, VoiceCodecType{payload[1]}, VoiceDirection{payload[2]});
    ModemNop(ctx);
}

void ModemVceSetAudioLevel(L1Context& ctx) {
    const u8 gain = ctx.reply.payload[0];  // 128 is nominal
    const u8 volume = (gain >= 121) + (gain >= 125) + (gain >= 128);
    VoiceSpkLevel(ctx, volume);
    VoiceMicLevel(ctx, volume);
    ModemNop(ctx);
}

// Only channel 0 exists.
void ModemVcePgcInit(L1Context& ctx) {
    const u16 keep = ctx.reply.word(0), word = ctx.reply.word(2);
    if (ctx.reply.payload[4] == 0)
        word == speakerphone_gain_word ? VoiceFullDuplexRelay(ctx, true) : apply_gain_word(ctx, keep, word);
    ModemNop(ctx);
}

void ModemSpPhoneEnable(L1Context& ctx) {
    VoiceFullDuplexRelay(ctx, ctx.reply.payload[0]);
    ModemNop(ctx);
}

}  // namespace k41::pump
