/*
 * Sets up the speakerphone's state and routes blocks through it. The line side levels the
 * microphone, cancels the line echo and gates the speaker; the acoustic side takes the speaker's
 * samples and cleans the microphone's. Both sides share the words and the downstream state, and
 * VoiceECInit must run before either.
 */
#include "modem/datapump/voice/speakerphone/echo_control.h"

#include "modem/datapump/shell/context.h"

namespace k41::pump {
namespace {

// By volume code, in steps of 3 dB: the microphone peak that reaches the line at full level.
using MicAgcRefTable = std::array<i32, 10>;
constexpr MicAgcRefTable MicAgcRefTable1 = {1463, 2067, 2920, 4125, 5826, 8230, 11626, 16384, 23197, 32767};
// Entry for entry about 18 dB below the first table, so a faint microphone gets that much more
// gain.
constexpr MicAgcRefTable MicAgcRefTable2 = {184, 260, 367, 519, 733, 1036, 1463, 2067, 2920, 4125};

constexpr u16 nominal_levels = 0x5500;

// A peak at the reference leaves the limiter as 32767 and this function as 24963, which keeps some
// headroom on the line.
i16 SpAgc1(VoicePumpState& voice, i16 sample) {
    constexpr i32 full_level = 24964;
    const std::size_t code = volume_code(voice.level_word);
    if (code == sp_mute_code) return 0;
    const MicAgcRefTable& references = voice.audio.faint_microphone ? MicAgcRefTable2 : MicAgcRefTable1;
    const i32 reference = references[std::min(code, references.size() - 1)];
    return voice.echo.microphone_limiter.limit(sample, reference) * full_level / 32768;
}

}  // namespace

void VoiceECInit(L1Context& ctx) {
    constexpr int taps_before_echo = 15;
    const AFEConfigBlock& card = ctx.afeConfig;
    VoiceEchoControl& echo = ctx.voice.echo;
    // Starting 15 samples early leaves taps on both sides of the expected echo: an echo_delay of
    // 20 with five blocks in all gives 20 + 400 - 15 = 405. ECOpen keeps a filter saved by an
    // earlier training.
    echo.line.ECOpen(card.echo_delay + (card.tx_delay_blocks + card.rx_delay_blocks) * voice_block - taps_before_echo);
    echo.acoustic.SpAecInit(ctx.workMem.voice.acoustic_filter);
    echo.microphone_limiter = SpLimiter((ctx.voice.audio.faint_microphone ? MicAgcRefTable2 : MicAgcRefTable1)[5]);
    echo.words = {};
    echo.downstream = {};
    echo.microphone_dc = {0, 12};
    echo.speaker_started = echo.gain_change_inhibited = false;
    ctx.voice.level_word = nominal_levels;
}

void VoiceCancelEcho(L1Context& ctx) {
    VoicePumpState& voice = ctx.voice;
    const auto level_control = [&](i16 sample) { return SpAgc1(voice, sample); };
    if (ctx.profile.audio & voice_profile::line_canceller) {
        // Must come first: it fills `cancelled` for the downstream pass and takes hum out of
        // line_in. It also delays the microphone by 320 samples, which the other branch does not.
        voice.echo.line.run(voice.microphone, voice.line_in, voice.echo.cancelled, level_control);
        SpNecDownstream(voice.echo.downstream, voice.echo.words, voice.echo.cancelled, voice.line_in);
    } else {
        SpNecDownstreamGainOnly(voice.echo.downstream, voice.echo.words, voice.line_in);
        std::ranges::transform(voice.microphone, voice.microphone.begin(), level_control);
    }
}

void RunAEC_Spk(L1Context& ctx, std::span<const i16> samples) {
    VoiceEchoControl& echo = ctx.voice.echo;
    echo.speaker_started = true;
    if (!(ctx.profile.audio & voice_profile::acoustic_canceller))
        return echo.acoustic.SpAecDownstreamFlywheel(samples.size());
    // The speaker's gain control reads this copy, while SpAgc1 reads level_word directly.
    echo.words.level = ctx.voice.level_word;
    echo.acoustic.SpAecDownstream(samples, echo.words);
}

void RunAEC_Mic(L1Context& ctx, std::span<i16> samples) {
    VoiceEchoControl& echo = ctx.voice.echo;
    // Until the speaker has started, the samples go back untouched.
    if (!echo.speaker_started) return;
    echo.gain_change_inhibited = true;
    if (!(ctx.profile.audio & voice_profile::acoustic_canceller))
        return echo.acoustic.SpAecUpstreamFlywheel(samples.size());
    v90DCblocker(echo.microphone_dc, samples);
    // The last argument keeps the acoustic filter from learning while the line canceller trains.
    echo.acoustic.SpAecUpstream(samples, echo.downstream, echo.words, !echo.line.training());
}

}  // namespace k41::pump
