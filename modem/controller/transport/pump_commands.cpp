/*
 * Builds the pump's small commands and sends them through send_pkt_to_dsp, which waits for the
 * acknowledgement. Three file-level variables remember the speaker volume, whether the speaker is
 * on and whether the fax transmitter runs, so that later calls can restore or undo that state.
 * Call progress keeps its mode in call_progress_state and calls on the pump reset when a call
 * ends. Variables without a command of their own, such as the V.90 offset and the stored rings, go
 * through ReadDspMem and WriteDspMem.
 */
#include "modem/controller/transport/pump_commands.h"

#include <algorithm>

#include "modem/common/duration.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/line/ring_detector.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/pump_reset.h"

namespace k41::controller {
namespace {

u8 spkr_volume_level = 1;
bool speaker_on = false;
bool fax_transmitter_on = false;

struct FaxPumpMode {
    u8 code;
    FaxModulation modulation;
    u16 rate;
    Duration training_time;
    // Sent with the fax configuration; the pump keeps it, but trains as each modulation's table says.
    bool training_flag;
};

// clang-format off
constexpr FaxPumpMode fax_modes[] = {
    {  1, FaxModulation::silence,     300,    0_ms, false},
    { 24, FaxModulation::v27ter,     2400,  950_ms, true},
    { 48, FaxModulation::v27ter,     4800,  710_ms, true},
    { 72, FaxModulation::v29,        7200,  260_ms, false},
    { 73, FaxModulation::v17_long,   7200, 1400_ms, true},
    { 74, FaxModulation::v17_short,  7200,  150_ms, true},
    { 96, FaxModulation::v29,        9600,  260_ms, false},
    { 97, FaxModulation::v17_long,   9600, 1400_ms, true},
    { 98, FaxModulation::v17_short,  9600,  150_ms, true},
    {121, FaxModulation::v17_long,  12000, 1400_ms, true},
    {122, FaxModulation::v17_short, 12000,  150_ms, true},
    {145, FaxModulation::v17_long,  14400, 1400_ms, true},
    {146, FaxModulation::v17_short, 14400,  150_ms, true},
};
// Stands in for every code that fax_modes lacks, not just 3.
constexpr FaxPumpMode fax_control_channel{3, FaxModulation::v21, 300, 0_ms, false};
// clang-format on

void config_dial(u8 on_ms, u8 off_ms, bool pulse, u16 inter_digit_ms) {
    send_pkt_to_dsp(Command(DpCommandId::config_dial, {on_ms, off_ms, pulse, 0}).word(inter_digit_ms));
}

// Sends both levels of a kind, the one looked up with true first, then the option flag.
void send_gain(TxLevelKind kind, bool option) {
    send_pkt_to_dsp(Command(DpCommandId::set_tx_level,
                            {HomologationGetTxLevel(kind, true), HomologationGetTxLevel(kind, false), option, 0}));
}

// The pump keeps one byte of the message in each word.
void modem_acpi_cid() {
    // The message length is known only after the first read, hence the do loop. Byte 1 counts the
    // data; type, length and checksum add three. A length byte of 20 gives 23 wanted bytes, so
    // three reads fetch 24. The cap of 96 bounds the loop whatever the length byte says, and a
    // first byte that is no FSK type ends it after one read.
    constexpr u8 bytes_per_read = 8;
    caller_id_buffer = {};
    const auto wanted = [] { return std::min(caller_id_buffer.bytes[1] + 3, 96); };
    do {
        const CramMailbox& reply = ReadDspMem(DspMem::acpi_caller_id + caller_id_buffer.length);
        for (u8 word = 0; word < bytes_per_read; ++word) caller_id_buffer.append(reply_word(reply, word));
    } while (is_fsk_caller_id_type(caller_id_buffer.bytes[0]) && caller_id_buffer.length < wanted());
}

}  // namespace

void packet_modem_init_call_progress(CallProgressMode mode) {
    constexpr u8 detect_rings = 1;
    send_pkt_to_dsp(Command(DpCommandId::init_call_progress, {raw(mode), detect_rings}));
}

void dp_init_call_progress(CallProgressMode mode) {
    if (mode != CallProgressMode::off) finish_caller_id_reception();
    packet_modem_init_call_progress(mode);
}

void init_call_progress(CallProgressMode mode) {
    // The reset needs the old state, so the new mode is recorded last. A repeated `off` sends the
    // command again but does not reset; `connected` sends nothing.
    if (mode == CallProgressMode::off && call_progress_state != CallProgressMode::off) ResetDspIdle();
    if (mode != CallProgressMode::connected) dp_init_call_progress(mode);
    call_progress_state = mode;
}

CallProgress call_progress() {
    const CallProgressCode code = read_dsp_call_progress_reg();
    // These codes share their numbers with CallProgress and pass straight through. For any other
    // code the line services are asked for a tone.
    const bool from_pump = code == CallProgressCode::on_hook || code == CallProgressCode::answer_tone ||
                           code >= CallProgressCode::line_in_use;
    return static_cast<CallProgress>(from_pump ? raw(code) : raw(sys_check_tone_detection()));
}

void modem_config_dtmf_dial(u8 on_ms, u8 off_ms, u16 inter_digit_ms) {
    config_dial(on_ms, off_ms, false, inter_digit_ms);
}

void modem_config_pulse_dial(u8 make_ms, u8 break_ms, u16 inter_digit_ms) {
    // The break goes in the first slot, where DTMF dialling has its on time, so the two arguments
    // change places here.
    config_dial(break_ms, make_ms, true, inter_digit_ms);
}

void modem_dial_digit(char digit) {
    constexpr std::string_view keys = "0123456789ABCD*#";
    // The position in the string is the pump's code: '7' gives 7, 'A' 10, '*' 14 and '#' 15.
    const std::size_t code = keys.find(digit);
    send_pkt_to_dsp(Command(DpCommandId::dial_digit).byte(code != keys.npos ? code : digit - '0').byte(0));
}

void send_tone_steps(u16 first_step, u16 second_step, ToneControl control) {
    send_pkt_to_dsp(Command(DpCommandId::send_tone).word(first_step).word(second_step).byte(control));
}

void dp_send_dual_tone(u16 first_hz, u16 second_hz, bool on) {
    // 697 Hz becomes a step of 4758. The steps are sent for `off` too, where only the control
    // differs.
    send_tone_steps(phase_step(first_hz), phase_step(second_hz), on ? ToneControl::pair : ToneControl::off);
}

void dp_set_dtmf_levels(u8 low_group, u8 high_group) {
    send_pkt_to_dsp(Command(DpCommandId::set_dtmf_levels, {low_group, high_group}));
}

void ModemSetTxLevel(TxLevelKind kind) {
    // DTMF has a level for each tone group, sent by a command of its own, so the general gain is
    // set to the dialling level first. Other kinds need the gain alone.
    if (kind != TxLevelKind::dtmf && kind != TxLevelKind::voice_dtmf) return send_gain(kind, s[sreg::level_option]);
    send_gain(TxLevelKind::dialling, false);
    dp_set_dtmf_levels(HomologationGetTxLevel(kind, true), HomologationGetTxLevel(kind, false));
}

void set_guard_tone(u8 tone) { send_pkt_to_dsp(Command(DpCommandId::guard_tone, {tone, 0})); }

void set_speaker(bool on) {
    speaker_on = on;
    // Off is sent as volume 0, while spkr_volume_level keeps the level for the next time the
    // speaker is switched on.
    send_pkt_to_dsp(Command(DpCommandId::speaker).byte(on ? spkr_volume_level : 0).byte(0));
}

void set_volume(u8 level) {
    // Level 0 would mute a speaker that counts as on, so 1 is the least. Sending the current state
    // again applies the new level at once, or keeps the speaker silent if it is off.
    spkr_volume_level = std::max<u8>(level, 1);
    set_speaker(speaker_on);
}

bool speaker_is_on() { return speaker_on; }

void modem_fax_configure(u8 modulation_code, bool transmit) {
    constexpr u8 fax_framing = 0x20;
    constexpr u16 data_timeout = 2;
    // A transmitter left on by the previous modulation is stopped before the pump is configured
    // anew.
    mt_terminate_link();

    const auto* found = std::ranges::find(fax_modes, modulation_code, &FaxPumpMode::code);
    const FaxPumpMode& mode = found == std::end(fax_modes) ? fax_control_channel : *found;
    // Code 146, for example, sets the CTS timer to 150 ms and the receive rate to 14400.
    mt_cts_timer = ticks(mode.training_time);
    rx_bit_rate = mode.rate;
    send_pkt_to_dsp(
        Command(DpCommandId::fax_configure)
            .byte(raw(mode.modulation) << 4 | raw(translate_to_dsp_line_rate(mode.rate)))
            .byte(fax_framing | (transmit ? 0 : fax_flag::receive) | (mode.training_flag ? fax_flag::training : 0)));
    // Transmission starts only once the modulation is configured. The flag then lets
    // mt_terminate_link know that there is something to stop.
    if (transmit) send_pkt_to_dsp(Command(DpCommandId::fax_rts_on));
    fax_transmitter_on = transmit;
    mt_fax_set_data_timeout(data_timeout);
}

void mt_terminate_link() {
    if (fax_transmitter_on) send_pkt_to_dsp(Command(DpCommandId::fax_rts_off));
    fax_transmitter_on = false;
}

void mt_fax_set_data_timeout(u16 timeout) { send_pkt_to_dsp(Command(DpCommandId::set_data_timeout).word(timeout)); }

void download_v90_timing_offset() {
    WriteDspMem(DspMem::v90_timing_offset, {static_cast<u16>(timing_offsh << 8 | timing_offsl)});
}

void check_v90_timing_offset() {
    const CramMailbox& status = ReadDspMem(DspMem::v90_status);
    // A silent pump leaves an older reply in the buffer, so the id is checked first. A zero first
    // byte also leaves the stored offset as it was.
    if (status.id != raw(DpReplyId::pram_data) || status.payload[0] == 0) return;
    timing_offsl = status.payload[2];
    timing_offsh = status.payload[3];
    store_timing_offset();
}

void modem_acpi_cid_init() {
    constexpr u8 keep_caller_id = 0x80;
    // The high bit of the first byte asks the pump to keep the caller ID; with reporting off it is
    // 0.
    const bool wanted = voice_caller_id != CallerIdReport::off;
    send_pkt_to_dsp(Command(DpCommandId::acpi_cid_init).byte(wanted ? keep_caller_id : 0).byte(0));
}

void modem_acpi_ring() {
    // Each stored edge is a whole notification frame.
    constexpr u32 most_edges = 100, words_per_edge = 5;
    // Replay stops at the first slot without a notification, once the ring count is no longer
    // zero, or after 100 edges.
    for (u32 edge = 0; edge < most_edges && s[sreg::ring_count] == 0; ++edge) {
        // The payload is copied because the reply buffer is shared, and reading the caller ID
        // below overwrites it. Edge 3 starts 15 words into the area.
        const auto frame = ReadDspMem(DspMem::acpi_rings + edge * words_per_edge).payload;
        if (frame[0] != raw(DpReplyId::DP_CALL_PROGRESS_NOTIFICATION)) return;
        // The stored frame has its own mailbox header, which is skipped to reach the line event.
        sys_CallProgressCallback(line_event_in(std::span(frame).subspan(mailbox_header_size)));
        sys_acu_bg_task();
        if (!sys_IsCidAvailable() || get_cid_state() == CallerIdReport::off) continue;
        modem_acpi_cid();
        format_CID_msg(get_cid_state());
    }
}

}  // namespace k41::controller
