/*
 * Switches the voice call's speaker and microphone streams on the audio front end, and keeps their
 * rate and volumes. The `render` and `capture` flags in `ctx.voice.audio` record which streams
 * run, and the relays use them to ignore requests that change nothing. Levels and rates are stored
 * first and then sent, and only for the directions that the profile permits.
 */
#include "modem/datapump/voice/audio_device.h"

#include "modem/datapump/shell/context.h"

namespace k41::pump {
namespace {

using Item = AFEAudioParameters::Item;

constexpr u32 full_duplex_rate = 48000;

bool succeeds(AFEStatus status) { return status == AFEStatus::ok; }
bool can_render(const L1Context& ctx) { return ctx.profile.audio & voice_profile::render; }
bool can_capture(const L1Context& ctx) { return ctx.profile.audio & voice_profile::capture; }

// Rate and volume go along whichever item is being set, so both fields must be current before the
// call.
void set_render(L1Context& ctx, Item item) {
    if (can_render(ctx)) AFEaudioSetParams(*ctx.afe, {item, ctx.voice.audio.rate, ctx.voice.audio.render_volume});
}

void set_capture(L1Context& ctx, Item item) {
    if (can_capture(ctx)) AFEaudioSetParams(*ctx.afe, {item, ctx.voice.audio.rate, ctx.voice.audio.capture_volume});
}

// Cards 1 to 9 except 4 set the flag. If the card cannot be identified, the earlier value stays.
void VoiceSetMicRefTable(L1Context& ctx) {
    u32 card = 0;
    if (succeeds(AFEaudioGetCardID(*ctx.afe, card)))
        ctx.voice.audio.faint_microphone = card >= 1 && card <= 9 && card != 4;
}

void capture_started(L1Context& ctx) {
    ctx.voice.audio.capture = true;
    VoiceSetMicRefTable(ctx);
    set_capture(ctx, Item::capture_volume);
}

void render_started(L1Context& ctx) {
    ctx.voice.audio.render = true;
    set_render(ctx, Item::render_volume);
}

}  // namespace

void VoiceSpkRelay(L1Context& ctx, bool on) {
    if (!can_render(ctx) || on == ctx.voice.audio.render) return;
    // A failed stop leaves the flag true, so the next request to switch off tries again.
    if (!on) ctx.voice.audio.render = !succeeds(AFEaudioStopRender(*ctx.afe));
    if (on && succeeds(AFEaudioStartRender(*ctx.afe))) render_started(ctx);
}

void VoiceMicRelay(L1Context& ctx, bool on) {
    if (!can_capture(ctx) || on == ctx.voice.audio.capture) return;
    if (!on) ctx.voice.audio.capture = !succeeds(AFEaudioStopCapture(*ctx.afe));
    if (on && succeeds(AFEaudioStartCapture(*ctx.afe))) capture_started(ctx);
}

void VoiceFullDuplexRelay(L1Context& ctx, bool on) {
    VoiceAudioDevice& audio = ctx.voice.audio;
    if (!on) {
        if (succeeds(AFEaudioFullduplexStop(*ctx.afe))) audio.render = audio.capture = false;
        return;
    }
    // The single streams are stopped and the rate is set before full duplex starts. The flags
    // become true again only if that start succeeds, but the echo canceller is initialised either
    // way.
    VoiceMicRelay(ctx, false);
    VoiceSpkRelay(ctx, false);
    audio.render = audio.capture = false;
    set_audio_rate(ctx, full_duplex_rate);
    if (succeeds(AFEaudioFullduplexStart(*ctx.afe))) {
        capture_started(ctx);
        render_started(ctx);
    }
    VoiceECInit(ctx);
}

void DisableAudio(L1Context& ctx) {
    // Once full duplex has stopped, both flags are false and the two relays return at once;
    // otherwise they stop each stream still marked as running.
    VoiceFullDuplexRelay(ctx, false);
    VoiceMicRelay(ctx, false);
    VoiceSpkRelay(ctx, false);
}

void VoiceSpkLevel(L1Context& ctx, u32 volume) {
    ctx.voice.audio.render_volume = volume;
    set_render(ctx, Item::render_volume);
}

void VoiceMicLevel(L1Context& ctx, u32 volume) {
    ctx.voice.audio.capture_volume = volume;
    set_capture(ctx, Item::capture_volume);
}

void set_audio_rate(L1Context& ctx, u32 rate_hz) {
    ctx.voice.audio.rate = rate_hz;
    set_capture(ctx, Item::capture_rate);
    set_render(ctx, Item::render_rate);
}

void VoiceVolGainChange(L1Context& ctx) {
    // A step in the speaker's gain would be a step in the echo path.
    if (ctx.voice.echo.gain_change_inhibited || !can_render(ctx)) return;
    const int code = volume_code(ctx.voice.level_word);
    // Lower codes give higher volumes in four steps: code 2 gives 3, code 5 gives 2, code 8 gives
    // 1, and 11 or more gives 0.
    VoiceSpkLevel(ctx, (code < 3) + (code < 7) + (code < 11));
    ctx.voice.level_word &= volume_code_bits;
}

}  // namespace k41::pump
