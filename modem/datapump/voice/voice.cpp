#include "modem/datapump/voice/voice.h"

#include <algorithm>

#include "modem/datapump/shell/context.h"
#include "modem/datapump/shell/pump.h"

namespace k41::pump {
namespace {

struct HostRate {
    std::size_t block;
    RatePair record, play;
};

// clang-format off
constexpr HostRate host_rates[] = {
    { 48, RatePair::from_8000_to_4800,  RatePair::from_4800_to_8000},
    { 72, RatePair::from_8000_to_7200,  RatePair::from_7200_to_8000},
    { 80, RatePair::none,               RatePair::none},
    { 96, RatePair::from_8000_to_9600,  RatePair::from_9600_to_8000},
    {110, RatePair::from_8000_to_11025, RatePair::from_11025_to_8000},  // so really 11,000 Hz
};
// clang-format on

using HostBlock = std::array<i16, VoicePumpState::longest_host_block>;
using CodedBlock = std::array<u8, VoicePumpState::longest_coded_block>;

// ---- To and from the controller.

void send_block(L1Context& ctx, const VoiceBlock& block) {
    constexpr std::size_t packet_size = 30;
    VoicePumpState& voice = ctx.voice;
    HostBlock samples;
    CodedBlock codes;
    voice.record_resampler.convert(block, samples);
    voice.codec.encode(voice.encoder, std::span(samples).first(voice.host_block), codes.data());

    // The controller empties the window from the interrupt that each packet raises.
    for (auto rest = std::span(codes).first(voice.host_block * voice.codec.bytes_per_sample); !rest.empty();) {
        const auto packet = rest.first(std::min(rest.size(), packet_size));
        LY2SetDataPacket(*ctx.cram, RxWindowStatus::data, packet);
        rest = rest.subspan(packet.size());
    }
}

// Less than a block is held back once, in case the rest is merely late; after that it is the end of the message.
void fetch_block(L1Context& ctx, VoiceBlock& block) {
    VoicePumpState& voice = ctx.voice;
    const int wanted = voice.host_block * voice.codec.bytes_per_sample;
    for (CramDataPacket packet; voice.play_codes.size() < wanted && LY2GetDataPacket(*ctx.cram, packet);) {
        voice.play_codes.write(std::span(packet.data).first(packet.length));
        voice.play_starved = false;
    }
    const bool short_of_codes = voice.play_codes.size() < wanted;
    if (short_of_codes && !std::exchange(voice.play_starved, true)) return block.fill(0);

    const std::size_t count = std::min(voice.play_codes.size(), wanted) / voice.codec.bytes_per_sample;
    CodedBlock codes;
    HostBlock samples{};
    voice.play_codes.read(std::span(codes).first(count * voice.codec.bytes_per_sample));
    voice.codec.decode(voice.decoder, codes.data(), std::span(samples).first(count));
    voice.play_resampler.convert(samples, block);
}

// ---- The rows: one for each direction.

void VoicePlaySeq(L1Context& ctx) {
    watch_line(ctx);
    fetch_block(ctx, ctx.voice.line_out);
}

void VoiceRecSeq(L1Context& ctx) {
    vceDetectSilence(ctx);
    watch_line(ctx);
    send_block(ctx, ctx.voice.line_in);
}

void VoiceIdleSeq(L1Context& ctx) {
    vceDetectSilence(ctx);
    watch_line(ctx);
    watch_for_v8bis(ctx);
}

// A block that the microphone failed to give is left out of the recording.
void VoiceRecMicSeq(L1Context& ctx) {
    if (ctx.voice.captured) send_block(ctx, ctx.voice.microphone);
}

// The speaker plays the line; here the host's audio takes the line's place.
void VoicePlaySpkSeq(L1Context& ctx) { fetch_block(ctx, ctx.voice.line_in); }

void VoiceNull(L1Context&) {}

constexpr PumpFunction voiceSeqTbl[] = {VoicePlaySeq,   VoiceRecSeq,     VoiceIdleSeq,
                                        VoiceRecMicSeq, VoicePlaySpkSeq, VoiceNull};

void vceProcessAudioStreams(L1Context& ctx) {
    VoicePumpState& voice = ctx.voice;
    if (voice.audio.capture && voice.audio.render) VoiceCancelEcho(ctx);
    if (voice.audio.capture) voice.line_out = voice.microphone;
    if (voice.audio.render) voice.speaker = voice.line_in;
}

// The dialler writes to the legacy pump's block; the line watch takes care that its echo is not reported.
// Its first row of a digit writes nothing, so the block is cleared once sent, as the legacy pump does: else the last
// block of one key would go out again at the start of the pause after it.
void run_dialler(L1Context& ctx) {
    VoicePumpState& voice = ctx.voice;
    const bool was_dialling = std::exchange(voice.dialling, !ctx.l1Block.txSeq.runs(IdleTxSeqTbl));
    if (was_dialling && !voice.dialling) DTMF_Init(voice.watch.dtmf);
    follow_dialler(voice.watch, ctx.dial, voice.dialling);
    if (!voice.dialling) return;
    SeqRun(ctx, ctx.l1Block.txSeq);
    std::copy_n(ctx.l1Block.tx.begin(), voice_block, voice.line_out.begin());
    ctx.l1Block.tx = {};
}

}  // namespace

void VoiceResampler::configure(u8* fir_memory, RatePair pair) {
    copies_ = pair == RatePair::none;
    phase_ = 0;
    state_.firMemory = fir_memory;
    if (!copies_) ownResampleInit(state_, pair);
}

void VoiceResampler::convert(std::span<const i16> in, std::span<i16> out) {
    if (copies_)
        std::copy_n(in.begin(), voice_block, out.begin());
    else
        ownResample(state_, in.data(), out.data(), phase_);
}

void Voice_DataPump(L1Context& ctx) {
    VoicePumpState& voice = ctx.voice;
    voice.line_in = voice.line_out = voice.microphone = {};
    DSPread_16s(*ctx.afe, voice.line_in);
    if (ctx.afe->line_monitor) LIUDetector(ctx.liud, voice.line_in);
    report_rx_level(ctx, voice.line_in);
    voice.captured = !voice.audio.capture || AFEaudioReadStream(*ctx.afe, voice.microphone) == AFEStatus::ok;
    if (!voice.captured) voice.microphone = {};

    voiceSeqTbl[raw(voice.row)](ctx);
    vceProcessAudioStreams(ctx);
    run_dialler(ctx);

    DSPwrite_16s(*ctx.afe, voice.line_out);
    if (voice.audio.render) AFEaudioWriteStream(*ctx.afe, voice.speaker);
}

void VoiceConfig(L1Context& ctx, VoiceRate rate, VoiceCodecType codec, VoiceDirection direction) {
    VoicePumpState& voice = ctx.voice;
    const VoiceWorkMemory& memory = ctx.workMem.voice;
    AFESoftSpeakerStop(*ctx.afe);
    AFEsetSpeakerLevel(*ctx.afe, 0);
    AFESetManualCalibration(*ctx.afe, false);
    VoiceInit(voice);

    const HostRate& host = host_rates[raw(rate <= VoiceRate::hz11025 ? rate : VoiceRate::hz8000)];
    voice.row = VoiceDirection::none;
    voice.direction = direction;
    voice.codec = vceCodecInit(codec);
    voice.host_block = host.block;
    voice.record_resampler.configure(memory.record_fir, host.record);
    voice.play_resampler.configure(memory.play_fir, host.play);
    voice.detection_resampler.configure(memory.detection_fir, RatePair::from_8000_to_9600);
    voice.capture_resampler.configure(memory.capture_fir, RatePair::from_48000_to_8000);
    voice.render_resampler.configure(memory.render_fir, RatePair::from_8000_to_48000);

    voice.pending = true;
    // Off hook already: the keys are listened for afresh, and the new set-up takes effect at once.
    if (ctx.callProgress.type == CallProgressType::voice) {
        DTMF_Init(voice.watch.dtmf);
        VoiceConfigDelayed(ctx);
    }
}

void VoiceConfigDelayed(L1Context& ctx) {
    VoicePumpState& voice = ctx.voice;
    restart_activity_watch(voice.watch);
    if (!ctx.voiceActive) {
        start_line_watch(voice.watch);
        BusyDetectInit(ctx);
        start_tx(ctx, IdleTxSeqTbl);
    }
    ctx.blockPump = Voice_DataPump;
    ctx.voiceActive = true;
    voice.pending = false;
    set_block_format(ctx, voice_block, voice_rate);
    set_audio_rate(ctx, voice_rate);
    VoiceSetSeqs(ctx, voice.direction);
    VoiceECInit(ctx);
    ModemStatusUpdate(*ctx.cram, PumpStatus::voice);
}

void VoiceInit(VoicePumpState& voice) {
    voice.encoder = voice.decoder = {};
    voice.play_codes.clear();
    rearm_line_watch(voice.watch);
}

void VoiceSetSeqs(L1Context& ctx, VoiceDirection row) {
    using enum VoiceDirection;
    if (row == play && ctx.voice.mode == VoiceModeCode::play_speaker) row = play_speaker;
    if (row == record && ctx.voice.mode == VoiceModeCode::record_microphone) row = record_microphone;
    if (row == play || row == record) DisableAudio(ctx);
    if (row == play_speaker) VoiceSpkRelay(ctx, true);
    if (row == record_microphone) VoiceMicRelay(ctx, true);
    ctx.voice.row = std::min(row, none);
}

void VoiceReset(L1Context& ctx) {
    ctx.voice.pending = false;
    if (!std::exchange(ctx.voiceActive, false)) return;
    DisableAudio(ctx);
    ctx.voice.row = VoiceDirection::none;
    vceFaxDetectInit(ctx.voice.watch.cng);
    AFESoftSpeakerStart(*ctx.afe);
}

void RunAEC_Mic_Resampler(L1Context& ctx, std::span<const i16, 6 * voice_block> captured, VoiceBlock& block) {
    ctx.voice.capture_resampler.convert(captured, block);
}

void RunAEC_Spk_Resampler(L1Context& ctx, const VoiceBlock& block, std::span<i16, 6 * voice_block> rendered) {
    ctx.voice.render_resampler.convert(block, rendered);
}

}  // namespace k41::pump
