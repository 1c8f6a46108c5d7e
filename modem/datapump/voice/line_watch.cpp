#include "modem/datapump/voice/line_watch.h"

#include <algorithm>

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/line/dialler.h"
#include "modem/datapump/lowspeed/tones/notches.h"
#include "modem/datapump/shell/context.h"

namespace k41::pump {
namespace {

constexpr int samples_in(Duration time) { return time.at(legacy_rate); }

// A round trip of 300 ms each way (a satellite hop, G.114's limit of planning), with the card's buffers and the
// detectors' own lag on top.
constexpr int echo_blocks = blocks(800_ms);

u16 bit_of(char key) { return u16{1} << (key <= '9' ? key - '0' : key - 'A' + 10); }

void report_tone(L1Context& ctx, char result) {
    const u8 payload[] = {static_cast<u8>(result)};
    send_report(ctx, DpReplyId::DP_TONE_DETECTION_RESULTS, payload);
}

// A second telephone that goes off hook takes some of the loop current.
void DetectLocalHandsetStatus(L1Context& ctx) {
    HandsetStatus status = HandsetStatus::unchanged;
    if (AFEgetHandSetStatus(*ctx.afe, status) != AFEStatus::ok) return;
    if (status == HandsetStatus::unchanged || status == ctx.voice.watch.handset) return;
    ctx.voice.watch.handset = status;
    LY2SetLocalPhoneOffhookStatus(*ctx.cram, status == HandsetStatus::current_fell);
}

void DetectDTMF(L1Context& ctx, std::span<const i16> block) {
    VoiceLineWatch& watch = ctx.voice.watch;
    const char key = DTMF_DetDigit(watch.dtmf, DTMF_Decode(watch.dtmf, block));
    if (key != dtmf_no_key && !(watch.own.keys & bit_of(key))) report_tone(ctx, key);
}

// The key, if any, that the detector makes of the pair that the dialler plays: the tone command may ask for any pair.
// The near echo cannot tell, as the far echo of the key before may be mixed into it.
char key_played(const DialState& dial) {
    constexpr i32 amplitude = 8000;
    const auto at_legacy_rate = [](u16 step) { return static_cast<u16>(step * voice_rate / legacy_rate); };
    std::array<i16, 3 * legacy_block> pair;  // more than a window
    u16 high = 0, low = 0;
    for (i16& sample : pair) {
        high = static_cast<u16>(high + at_legacy_rate(dial.high.step));
        low = static_cast<u16>(low + at_legacy_rate(dial.low.step));
        sample = static_cast<i16>(mul_q15(amplitude, cossin(high).sin) + mul_q15(amplitude, cossin(low).sin));
    }
    DtmfReceiver receiver;
    DTMF_Init(receiver);
    return DTMF_Decode(receiver, pair);
}

// T.30's calling tone, 0.5 s of 1100 Hz every 3.5 s. The detector fires once in each 400 ms of tone, so a burst makes
// one detection, and the gap is counted in blocks from the block after it to the next. A detection out of time starts
// the cadence afresh, and the next burst is only its first.
bool vceFaxDetect(VoiceCngCadence& cadence, NotchToneDetector& detector, std::span<const i32> block) {
    using enum VoiceCngCadence::State;
    const bool tone = nToneDetect(detector, block, VoiceCngCadence::tone_need) != 0;
    switch (cadence.state) {
    case waiting:
        cadence.counter = 0;
        if (tone) cadence.state = tone_on;
        return false;
    case tone_on:
        ++cadence.counter;
        if (!tone) cadence = {.state = gap};
        return false;
    case gap:
        ++cadence.counter;
        if (tone) {
            const bool in_time =
                cadence.counter > VoiceCngCadence::shortest_gap && cadence.counter < VoiceCngCadence::longest_gap;
            cadence = {.state = in_time ? gap : waiting};
            return in_time;
        }
        if (cadence.counter > VoiceCngCadence::longest_gap) vceFaxDetectInit(cadence);
        return false;
    }
    return false;
}

// V.25's calling tone, 1300 Hz: the third detection of 300 ms. After one, the burst lasts while the detector finds
// 50 ms more in a block; as it counts afresh from each detection, a 10 ms block never holds that, so a tone that goes
// on is detected again every 300 ms, and one of a second can be reported alone.
bool vceDataDetect(VoiceLineWatch& watch, std::span<const i32> block) {
    constexpr int bursts_to_report = 3;
    if (watch.in_burst_of_1300) {
        if (nToneDetect(watch.tone_1300, block, samples_in(50_ms)) == 0) watch.in_burst_of_1300 = false;
        return false;
    }
    if (nToneDetect(watch.tone_1300, block, samples_in(300_ms)) == 0) return false;
    watch.in_burst_of_1300 = true;
    if (++watch.bursts_of_1300 < bursts_to_report) return false;
    watch.bursts_of_1300 = 0;
    watch.in_burst_of_1300 = false;
    return true;
}

// Speech, or the echo of the dialler's tones, starts the cadence afresh.
void vceFaxDataDetect(L1Context& ctx, std::span<const i16> block, bool no_calling_tone) {
    VoiceLineWatch& watch = ctx.voice.watch;
    std::array<i32, legacy_block> filtered;
    std::ranges::transform(block, filtered.begin(), [&](i16 sample) { return HumFil(watch.hum, sample); });
    if (no_calling_tone) {
        vceFaxDetectInit(watch.cng);
        return;
    }
    if (vceFaxDetect(watch.cng, watch.tone_1100, filtered)) report_tone(ctx, VoiceToneResult::fax_calling_tone);
    if (vceDataDetect(watch, filtered)) report_tone(ctx, VoiceToneResult::data_calling_tone);
}

}  // namespace

void vceFaxDetectInit(VoiceCngCadence& cadence) { cadence = {}; }

void start_line_watch(VoiceLineWatch& watch) {
    DTMF_Init(watch.dtmf);
    watch.own = {};
    restart_activity_watch(watch);
}

void restart_activity_watch(VoiceLineWatch& watch) {
    watch.vad = {};
    watch.vtd = {};
}

void rearm_line_watch(VoiceLineWatch& watch) {
    watch.handset = HandsetStatus::unchanged;
    watch.silence = {};
    watch.hum = {};
    ntdInit(watch.tone_1100, p1notch_1100);
    ntdInit(watch.tone_1300, p1notch_1300);
}

void follow_dialler(VoiceLineWatch& watch, const DialState& dial, bool dialling) {
    if (!dialling) {
        if (watch.own.echo_blocks > 0 && --watch.own.echo_blocks == 0) watch.own.keys = 0;
        return;
    }
    watch.own.echo_blocks = echo_blocks;
    if (dial.high.step == 0 || dial.low.step == 0) return;  // a single tone, or silence
    if (const char key = key_played(dial); key != dtmf_no_key) watch.own.keys |= bit_of(key);
}

void watch_line(L1Context& ctx) {
    VoicePumpState& voice = ctx.voice;
    DetectLocalHandsetStatus(ctx);

    std::array<i16, legacy_block> block;
    voice.detection_resampler.convert(voice.line_in, block);
    std::ranges::copy(block, voice.detection_block.begin());
    DetectDTMF(ctx, block);

    const bool tonal = VtdToneDiscriminator(voice.watch.vtd, ctx.workMem.fft64, voice.detection_block);
    const bool speech = VoiceActivityDetector(voice.watch.vad, ctx.workMem.fft64, block) == VoiceActivity::voice;
    const bool own_echo = voice.watch.own.echo_blocks > 0;
    vceDetectTone(ctx, voice.detection_block, speech, tonal && !own_echo);
    vceFaxDataDetect(ctx, block, speech || own_echo);
}

void watch_for_v8bis(L1Context& ctx) { V8bisToneDetect(ctx, ctx.voice.detection_block); }

void vceDetectSilence(L1Context& ctx) {
    constexpr int faintest_activity_db = -37;
    VoiceSilenceReport& silence = ctx.voice.watch.silence;
    if (!silence.armed) return;
    if (SignalLevel(ctx.voice.line_in) >= faintest_activity_db) {
        silence.quiet_blocks = 0;
        silence.reported = false;
    } else if (++silence.quiet_blocks >= silence.period_100ms * blocks(100_ms)) {
        silence.quiet_blocks = 0;
        report_tone(ctx, std::exchange(silence.reported, true) ? VoiceToneResult::silence : VoiceToneResult::quiet);
    }
}

}  // namespace k41::pump
