#include "modem/controller/voice/stream.h"

#include <algorithm>
#include <utility>

#include "modem/common/dle.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/text.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/replies.h"
#include "modem/controller/voice/events.h"
#include "modem/controller/voice/requests.h"
#include "modem/controller/voice/settings.h"
#include "modem/controller/voice/state.h"

namespace k41::controller {
namespace {

// The byte after DLE, from host to modem.
enum HostCode : u8 {
    keep_alive = 0x00,
    end_of_data = dle::etx,
    cancel = 0x18,
    two_dles = dle::sub,
    stop_recording = 0x1B,
    abort_recording = '!',
    report_buffer = '?',
    louder = 'u',
    softer = 'd',
};

// Regroups a stream of bits, lowest first.
class BitQueue {
public:
    void put(u8 value, int width) {
        bits_ |= (value & ((1u << width) - 1)) << count_;
        count_ += width;
    }
    bool has(int width) const { return count_ >= width; }
    u8 take(int width) {
        count_ -= width;
        return std::exchange(bits_, bits_ >> width) & ((1u << width) - 1);
    }

private:
    u32 bits_ = 0;
    int count_ = 0;
};

enum class Phase : u8 { flowing, closing, draining };

struct Stream {
    Phase phase = Phase::flowing;
    dle::Decoder decoder;
    bool escaped = false;  // while recording, when only commands may come
    BitQueue bits;
    bool fault_reported = false;  // this spell of underrun or overrun
    VoiceTimer underrun_grace;
    VoiceTimer inactivity;
    VoiceTimer drain;
};

Stream stream;

int code_width() { return std::min<int>(voice_format.method->bits_per_sample, 8); }

// A report that finds no room waits for the next pass.
void report_once(bool fault, VoiceDleCode code) {
    constexpr u16 report_length = 2;
    if (fault && !stream.fault_reported && dte_to_free() < report_length) return;
    if (fault && !stream.fault_reported) vce_send_dle(code);
    stream.fault_reported = fault;
}

void step_gain(u8& gain, u8 code) {
    gain = std::clamp<u8>(code == louder ? gain + 1 : gain - 1, lowest_voice_gain, highest_voice_gain);
    dp_voice_set_audio_level(gain);
}

void start_stream(VoiceActivity activity, VoiceDirection direction, u8 gain) {
    stream = {};
    vce.activity = activity;
    vce.step = VoiceStep::streaming;
    dp_init_call_progress(CallProgressMode::handshake);  // a flash or a reset may have stopped the voice pump
    dp_voice_set_audio_level(gain);
    dp_vce_compression_init(direction);
    line_init(LineIsrMode::voice);
    acu_halt();
    voice_dte_init(DteFlow::none, DteFlow::none);
    set_dte_cts(true);
}

// ---- Playing.

void host_is_active() { stream.inactivity.start(vce_inactivity_time * 1_s); }

void vce_data_dte_to_dp(u8 byte) {
    host_is_active();
    stream.bits.put(byte, 8);
    while (stream.bits.has(code_width())) line_to_char(stream.bits.take(code_width()));
}

void obey_while_playing(u8 code) {
    switch (code) {
    case two_dles: vce_data_dte_to_dp(dle::escape); return vce_data_dte_to_dp(dle::escape);
    case end_of_data: stream.phase = Phase::closing; return;
    case keep_alive: return host_is_active();
    case louder:
    case softer: return step_gain(voice_parameters.transmit_volume, code);
    case report_buffer: return vce_send(text_of("\x10XASTB=", line_to_free(), "\x10."));
    case cancel:
        line_to_clear();
        stream.bits = {};
        dp_voice_set_audio_level(voice_parameters.transmit_volume);
        return dp_vce_compression_init(VoiceDirection::play);
    }
}

void send_voice_data(u8 byte) {
    const dle::Decoder::Kind kind = stream.decoder.feed(byte);
    if (kind == dle::Decoder::Kind::data) vce_data_dte_to_dp(byte);
    if (kind == dle::Decoder::Kind::command) obey_while_playing(byte);
}

void feed_line() {
    constexpr u16 longest_expansion = 6;  // DLE SUB in three-bit codes
    // One report for each spell of an empty ring; bytes that bring no samples (DLE NUL) do not end the spell.
    if (line_to_num() != 0)
        stream.fault_reported = false;
    else if (dte_from_num() == 0 && !stream.underrun_grace.running() && !std::exchange(stream.fault_reported, true))
        vce_send_dle(VoiceDleCode::underrun);
    while (stream.phase == Phase::flowing && line_to_free() >= longest_expansion && dte_from_num() != 0)
        send_voice_data(dte_from_char());
    if (line_to_free() < longest_expansion) stream.underrun_grace = {};  // the host has caught up once
    line_KickStartTX();
}

StreamStatus play() {
    constexpr Duration longest_drain = 1_s, last_blocks = 60_ms;
    switch (stream.phase) {
    case Phase::flowing:
        feed_line();
        stream.drain.start(longest_drain);
        if (vce_inactivity_time != 0 && !stream.inactivity.running()) return StreamStatus::host_inactive;
        break;
    case Phase::closing:
        if (line_to_num() != 0 && stream.drain.running()) break;
        stream.drain.start(last_blocks);
        stream.phase = Phase::draining;
        break;
    case Phase::draining: return stream.drain.running() ? StreamStatus::running : StreamStatus::finished;
    }
    return StreamStatus::running;
}

// ---- Recording.

void vce_process_dle(u8 byte) {
    const bool is_code = std::exchange(stream.escaped, byte == dle::escape);
    if (byte == dle::escape) return;
    if (!is_code || byte == stop_recording || byte == abort_recording) stream.phase = Phase::closing;
    if (is_code && (byte == louder || byte == softer)) step_gain(voice_parameters.receive_gain, byte);
}

void vce_data_dp_to_dte() {
    stream.bits.put(line_from_char(), code_width());
    if (stream.bits.has(8)) dle::shield(stream.bits.take(8), dte_to_char);
}

// Line bytes are taken, and dropped, in pairs: the halves of a 16-bit sample stay in step whatever is lost. A pair
// gives the host at most four bytes, each DLE doubled.
void feed_host() {
    constexpr u16 longest_pair = 4;
    constexpr u16 vce_dp_buf_size = 512;
    for (u16 vce_word_count = line_from_num(); dte_to_free() > longest_pair && vce_word_count > 2;
         vce_word_count -= 2) {
        vce_data_dp_to_dte();
        vce_data_dp_to_dte();
    }
    // The host has stopped reading: what it has missed is dropped, and it is told once.
    const u16 backlog = line_from_num() & ~1;
    if (backlog >= vce_dp_buf_size) line_from_block_free(backlog);
    const bool host_keeps_up = dte_to_free() > longest_pair;
    report_once(backlog >= vce_dp_buf_size || (stream.fault_reported && !host_keeps_up), VoiceDleCode::overrun);
}

StreamStatus record() {
    while (stream.phase == Phase::flowing && dte_from_num() != 0) vce_process_dle(dte_from_char());
    switch (stream.phase) {
    case Phase::flowing: feed_host(); break;
    case Phase::closing:
        if (dte_to_free() < 2) break;
        vce_send_dle(VoiceDleCode::end_of_data);
        stream.phase = Phase::draining;
        [[fallthrough]];
    case Phase::draining:
        dte_tx_int();
        if (dte_to_num() == 0) return StreamStatus::finished;
    }
    return StreamStatus::running;
}

}  // namespace

void start_playing() {
    constexpr Duration time_to_fill = 2500_ms;
    start_stream(VoiceActivity::playing, VoiceDirection::play, voice_parameters.transmit_volume);
    stream.underrun_grace.start(time_to_fill);
    host_is_active();
}

void start_recording() {
    start_stream(VoiceActivity::recording, VoiceDirection::record, voice_parameters.receive_gain);
    dp_voice_silence_sens(voice_parameters.silence_sensitivity, voice_parameters.silence_interval);
}

StreamStatus serve_voice_stream() {
    if (stream.phase == Phase::flowing && !get_dte_DTR_status()) stream.phase = Phase::closing;

    // Nothing may follow the closing DLE ETX.
    if (stream.phase == Phase::flowing) {
        vce_call_progress();
        vce_local_hook_status();
    }
    return vce.activity == VoiceActivity::playing ? play() : record();
}

}  // namespace k41::controller
