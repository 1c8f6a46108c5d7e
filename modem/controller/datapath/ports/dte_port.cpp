// The DTE port. Everything happens in the controller pass, except that the 10 ms tick times escapes and breaks.
#include "modem/controller/datapath/ports/dte_port.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "modem/common/duration.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/ties.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/data_port_ring.h"
#include "modem/controller/datapath/ports/escape_detector.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/datapath/v80/v80_ports.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/uart.h"
#include "modem/services/runtime.h"

namespace k41::controller {

// Carries bytes between the host's UART and two rings. A byte from the host is checked for flow
// characters, stored and shown to the escape detector; readers take it with dte_from_char or
// dte_from_look and dte_from_drop, and their taking is what lets a stopped host go on. Bytes for
// the host wait in the other ring until dte_tx_int moves them, which also sends owed XON or XOFF
// characters and starts and ends breaks. dte_timer only counts ticks for breaks and reports
// escapes. The init functions empty both rings and set the flow control before a mode begins.
DteMode dte_mode = DteMode::acu;
bool acu_enabled = false;
bool v80_online_cmd = false;
bool fax_dte_enabled = false;
bool voice_dte_enabled = false;
DteFlow dte_to_modem_flow_cntl = DteFlow::none;
u8 dte_to_modem_xon_char = default_xon_char;
u8 dte_to_modem_xoff_char = default_xoff_char;

namespace {

constexpr u8 seven_bits = 0x7F;
constexpr u8 eight_bits = 0xFF;

DataPortRing<locks::dte_rx_buffer> dte_rx_buffer;
DataPortRing<locks::dte_tx_buffer> dte_tx_buffer;

DteFlow modem_to_dte_flow_cntl = DteFlow::none;
bool flow_cntl_pass = false;
u16 dte_xoff_threshold = data_port_xoff_mark;
u16 dte_xon_threshold = data_port_xon_mark;
bool rx_suspended = false;
bool xoff_sent = false;  // lags `rx_suspended` while the UART is full or sending a break
bool dte_tx_suspended_by_terminal = false;
bool fax_flowed_on = false;

// Taken off bytes before they are compared or sent to the host. At 0xFF it also tells with_parity
// to add nothing.
u8 dte_parity_bitmask = eight_bits;
UartParity dte_clm_parity = UartParity::none;

enum class BreakState : u8 { none, queued, sending };
BreakState dte_tx_break_state = BreakState::none;
// Bytes in the ring that still go out ahead of a queued break; those written after it wait until
// the break is over.
u16 bytes_before_break = 0;
u16 dte_tx_break_count = 0;  // ticks

bool dte_rx_break_running = false;
u8 dte_rx_break_timer = 0;  // ticks

EscapeDetector escape;
Ring<u8, 44> ties_rx_buffer;

// Sends only when what the host was last told differs from rx_suspended, so it may be called at
// any time. If the UART refuses the character, xoff_sent stays as it was and the next dte_tx_int
// tries again; if the ring has drained by then, the two agree and no XOFF goes out at all.
void send_flow_character() {
    if (!uses_xon_xoff(modem_to_dte_flow_cntl) || xoff_sent == rx_suspended) return;
    if (dte_tx_break_state == BreakState::sending) return;
    const bool refused = UART_dte_to_char(rx_suspended ? default_xoff_char : default_xon_char);
    if (!refused) xoff_sent = rx_suspended;
}

// At the usual mark of 896 in a ring of 1024, 128 places are left for what the host sends before
// it obeys.
void dte_check_rx_suspend() {
    if (rx_suspended || modem_to_dte_flow_cntl == DteFlow::none || dte_rx_buffer.size() < dte_xoff_threshold) return;
    rx_suspended = true;
    if (uses_hardware_flow(modem_to_dte_flow_cntl)) dte_cts_off();
    send_flow_character();
}

// True when the byte was the host's XON or XOFF.
bool obey_flow_character(u8 byte) {
    if (!uses_xon_xoff(dte_to_modem_flow_cntl)) return false;
    // With 7 data bits, 0x91 is an XON with its parity bit set: 0x91 & 0x7F = 0x11. With 8 data
    // bits it is plain data.
    byte &= dte_parity_bitmask;
    if (byte != dte_to_modem_xon_char && byte != dte_to_modem_xoff_char) return false;
    dte_tx_suspended_by_terminal = byte == dte_to_modem_xoff_char;
    fax_flowed_on = !dte_tx_suspended_by_terminal;
    return true;
}

bool store(u8 byte) {
    if (!dte_rx_buffer.push(byte)) return false;
    dte_check_rx_suspend();
    return true;
}

void start_ties() {
    ties_from_clear();
    ties_esc_state = TiesState::escape_seen;
}

// The two findings differ in whether this byte belongs to the TIES text. After "+++" without a
// first guard time, collection starts behind the third "+", so "ATH" is kept from its "A". When a
// byte breaks into the second guard time, collection starts before it is stored, so that it is the
// first one kept.
void watch_for_escape(u8 byte) {
    const auto finding = escape.receive(byte & dte_parity_bitmask);
    if (finding == EscapeDetector::Finding::ties_from_this) start_ties();
    if (ties_esc_state != TiesState::idle) {
        // The oldest character gives way, so the ring holds the latest 44.
        if (ties_rx_buffer.full()) ties_rx_buffer.drop(1);
        ties_rx_buffer.push(byte & seven_bits);
    }
    if (finding == EscapeDetector::Finding::ties_after_this) start_ties();
}

// Works out bit 7 afresh for the link. 'A' (0x41) has two ones: even parity leaves 0x41, odd gives
// 0xC1, mark sets the bit whatever the count.
u8 with_parity(u8 byte) {
    if (dte_parity_bitmask == eight_bits) return byte;
    byte &= seven_bits;
    const bool odd_ones = std::popcount(byte) % 2 == 1;
    const bool parity_bit = dte_clm_parity == UartParity::mark || (dte_clm_parity == UartParity::even && odd_ones) ||
                            (dte_clm_parity == UartParity::odd && !odd_ones);
    return static_cast<u8>(byte | parity_bit << 7);
}

void dte_start_tx_break() {
    UART_start_dce_break();
    dte_tx_break_state = BreakState::sending;
}

// Ends only a break that is being sent; a queued one stays queued.
void dte_finish_tx_break() {
    if (dte_tx_break_state != BreakState::sending) return;
    dte_tx_break_state = BreakState::none;
    UART_stop_dce_break();
}

void set_flow_control(DteFlow dte_flow, DteFlow modem_flow) {
    // The host is released by the method that stopped it, so this must come before the new one is
    // stored: after a change from CTS to XOFF, dte_rx_resume would no longer raise CTS.
    if (rx_suspended && modem_flow != modem_to_dte_flow_cntl) dte_rx_resume();
    // A hold made by the old method might never be lifted under the new one. dte_external_int
    // below then takes up the state of RTS, if RTS now counts.
    if (dte_flow != dte_to_modem_flow_cntl) dte_tx_suspended_by_terminal = false;
    dte_to_modem_flow_cntl = dte_flow;
    modem_to_dte_flow_cntl = modem_flow;
    // Other flow characters must be set after this call, and again after each dte_reconfigure.
    dte_to_modem_xon_char = default_xon_char;
    dte_to_modem_xoff_char = default_xoff_char;
    dte_external_int();
}

void common_dte_init(DteFlow dte_flow, DteFlow modem_flow) {
    // The break ends first, because no XON can be sent during one, and emptying the ring may call
    // for an XON.
    dte_finish_tx_break();
    dte_port_init();
    // Discards a break that was still queued, which dte_finish_tx_break does not touch.
    dte_tx_break_state = BreakState::none;
    dte_tx_suspended_by_terminal = flow_cntl_pass = false;
    dte_parity_bitmask = eight_bits;
    set_flow_control(dte_flow, modem_flow);
}

void enter_byte_stream_mode(DteMode mode, DteFlow dte_flow, DteFlow modem_flow) {
    common_dte_init(dte_flow, modem_flow);
    dte_conf_ITF_flow(data_port_xoff_mark, data_port_xon_mark);
    dte_mode = mode;
    RTS_Set_Timeout(controller_tick.milliseconds());
}

}  // namespace

// ---- Set-up.

void dte_port_init() {
    dte_to_clear();
    dte_from_clear();
}

void dte_init(const DteSettings& settings) {
    enter_byte_stream_mode(DteMode::data, settings.dte_flow, settings.modem_flow);
    // Comes after the mode is entered, which has just cleared flow_cntl_pass.
    dte_reconfigure(settings);
    initialize_ties();
    ties_return_online = v80_online_cmd = false;
    dte_clm_parity = UART_get_parity();
    // Must follow enter_byte_stream_mode, which sets the mask back to eight bits.
    dte_parity_bitmask = UART_get_data_bits() == 7 ? seven_bits : eight_bits;
}

// Leaves the contents of both rings alone, so it can be used in the middle of a connection.
void dte_reconfigure(const DteSettings& settings) {
    set_flow_control(settings.dte_flow, settings.modem_flow);
    flow_cntl_pass = settings.pass_flow_characters;
    escape.configure(settings.escape_char, settings.guard_time);
}

// Unlike the byte stream modes, keeps the XOFF and XON marks that were last set.
void v80_dte_init(DteFlow dte_flow, DteFlow modem_flow) {
    common_dte_init(dte_flow, modem_flow);
    dte_mode = DteMode::v80;
    dte_enable();
}

// xon should lie well below xoff: the gap keeps the host from being stopped and started every few
// bytes.
void dte_conf_ITF_flow(u16 xoff, u16 xon) {
    dte_xoff_threshold = xoff;
    dte_xon_threshold = xon;
}

void dte_enable() { acu_enabled = false; }
void dte_disable() { acu_enabled = true; }

void dte_start_clamp() { dte_finish_tx_break(); }

// RTS may have moved, and CTS been raised, while the AT command unit had the host.
void dte_end_clamp() {
    dte_external_int();
    // Tried before CTS is dropped, so that only a host that must still wait loses it.
    dte_check_rx_resume();
    if (rx_suspended && uses_hardware_flow(modem_to_dte_flow_cntl)) dte_cts_off();
}

DteInfo dte_info() { return {dte_xoff_threshold, dte_xon_threshold, dte_from_num(), dte_to_num()}; }

void dte_cts_on() { set_dte_cts(true); }
void dte_cts_off() { set_dte_cts(false); }
void dte_dsr_on() { set_dte_dsr(true); }
void dte_dsr_off() { set_dte_dsr(false); }

// ---- Host to modem.

bool dte_rx_char(u8 byte) {
    // True means that the byte is dealt with, not that it was stored: here it is thrown away.
    if (v42_idle_flag) return true;
    // The character is obeyed first, even when flow_cntl_pass then lets it through as data.
    if (obey_flow_character(byte) && !flow_cntl_pass) return true;
    // A refused byte has not reached the escape detector, so offering it again does not count it
    // twice.
    if (!(dte_mode == DteMode::v80 ? dte_v80_rx(byte) : store(byte))) return false;
    watch_for_escape(byte);
    return true;
}

bool dte_rx_plain() {
    return !acu_enabled && !fax_dte_enabled && !voice_dte_enabled && dte_mode != DteMode::v80 && !v42_idle_flag &&
           !uses_xon_xoff(dte_to_modem_flow_cntl);
}

// As dte_rx_char does byte by byte: nothing that the escape detector finds changes where the bytes go, and the flow
// control that the last byte may start is the same as the first byte over the mark would start.
void dte_rx_block(std::span<const u8> bytes) {
    dte_rx_buffer.write(bytes);
    for (const u8 byte : bytes) watch_for_escape(byte);
    dte_check_rx_suspend();
}

bool dte_store_from_host(std::span<const u8> bytes) {
    // All or nothing: ten bytes with room for nine store none. These bytes are not searched for
    // flow characters or escapes.
    if (bytes.size() > dte_rx_buffer.room()) return false;
    for (u8 byte : bytes) store(byte);
    return true;
}

// Flow characters are always swallowed here, whatever flow_cntl_pass says, and no escape is looked
// for.
bool fax_rx_char(u8 byte) { return obey_flow_character(byte) || store(byte); }
// Goes straight to the ring: no flow character is obeyed, and reaching the XOFF mark does not stop
// the host.
bool voice_dte_rx_char(u8 byte) { return dte_rx_buffer.push(byte); }

u16 dte_from_num() { return dte_rx_buffer.size(); }
// Gives the bytes as stored, without the parity that dte_from_look adds.
u16 dte_from_block_peek(std::span<u8> bytes) { return dte_rx_buffer.peek(bytes); }

// In V.80 the next octet may complete a pair, and bring its EM with it.
u16 dte_from_free() { return static_cast<u16>(std::max(dte_rx_buffer.room() - (dte_mode == DteMode::v80), 0)); }

u8 dte_from_char() {
    // An empty ring gives 0, or 0x80 with 7 data bits and odd parity, so look at dte_from_num
    // first.
    const u8 byte = with_parity(dte_rx_buffer.pop());
    dte_check_rx_resume();
    return byte;
}

u16 dte_from_look(std::span<u8> bytes) {
    const u16 count = dte_rx_buffer.peek(bytes);
    for (u8& byte : bytes.first(count)) byte = with_parity(byte);
    return count;
}

void dte_from_drop(u16 count) {
    dte_rx_buffer.drop(count);
    dte_check_rx_resume();
}

void dte_from_clear() {
    // What is discarded counts as lost. The ring must be empty before the resume check, which goes
    // by its size.
    pound_ud.tx_characters_lost += dte_rx_buffer.clear();
    escape.restart();
    dte_check_rx_resume();
}

void dte_check_rx_resume() {
    // Between the marks nothing changes: with 896 and 256, a host stopped at 896 stays stopped at
    // 600 and goes on at 256.
    if (rx_suspended && dte_rx_buffer.size() <= dte_xon_threshold) dte_rx_resume();
}

// After a resume the host is still stopped until the XON has really gone out, which xoff_sent
// shows.
bool dte_rx_stopped() { return rx_suspended || xoff_sent; }

void dte_rx_resume() {
    // Cleared first, since send_flow_character chooses between XON and XOFF by it.
    rx_suspended = false;
    if (uses_hardware_flow(modem_to_dte_flow_cntl)) dte_cts_on();
    send_flow_character();
}

u16 ties_from_num() { return static_cast<u16>(ties_rx_buffer.size()); }
u8 ties_from_char() { return ties_rx_buffer.pop(); }
void ties_from_clear() { ties_rx_buffer.clear(); }

// ---- Modem to host.

u16 dte_to_num() { return dte_tx_buffer.size(); }
void dte_to_char(u8 byte) { dte_tx_buffer.push(byte); }

u16 dte_to_free() {
    if (acu_enabled) return 0;
    dte_tx_int();
    return dte_tx_buffer.room();
}

u16 dte_to_block(std::span<const u8> bytes) {
    const u16 taken = dte_tx_buffer.write(bytes);
    pound_ud.rx_characters += taken;
    return taken;
}

void dte_to_clear() {
    dte_tx_buffer.clear();
    // The bytes that a queued break waited for are gone; otherwise it would wait for as many new
    // ones.
    bytes_before_break = 0;
}

void dte_to_break(BreakType type, u8 length) {
    // A second break during one is dropped, while one that is only queued is replaced.
    if (type == BreakType::ignored || dte_tx_break_state == BreakState::sending) return;
    if (type == BreakType::destructive) dte_port_init();
    // In sequence, the break follows what the ring holds now; otherwise it goes ahead of any data
    // left there.
    bytes_before_break = type == BreakType::in_sequence ? dte_to_num() : 0;
    dte_tx_break_count = length;
    dte_tx_break_state = BreakState::queued;
}

void dte_tx_int() {
    // The flow character comes after this, as it cannot be sent in a break, and before the test
    // below, so that a host which has stopped our data still gets our XOFF or XON.
    if (dte_tx_break_count == 0) dte_finish_tx_break();
    send_flow_character();
    if (dte_tx_suspended_by_terminal || dte_tx_break_state == BreakState::sending) return;

    // One place in the UART is kept for the XOFF or XON that must be able to pass a stalled stream.
    const bool break_queued = dte_tx_break_state == BreakState::queued;
    // Signed, because a full UART gives -1, which must skip the loop. With 300 bytes waiting and
    // 500 places free, chunks of 256 and 44 go out.
    int count = std::min<int>(break_queued ? bytes_before_break : dte_to_num(), UART_dte_to_free() - 1);
    // A chunk at a time, so that each ring's lock is taken once for each and not for every byte.
    std::array<u8, 256> chunk;
    while (count > 0) {
        const auto part = std::span(chunk).first(std::min<std::size_t>(count, chunk.size()));
        std::fill(part.begin() + dte_tx_buffer.read(part), part.end(), 0);  // as an empty ring gives
        for (u8& byte : part) byte &= dte_parity_bitmask;
        UART_dte_to_block(part);
        count -= static_cast<int>(part.size());
        if (break_queued) bytes_before_break -= static_cast<u16>(part.size());
    }
    if (break_queued && bytes_before_break == 0) dte_start_tx_break();
}

void dte_external_int() {
    if (uses_hardware_flow(dte_to_modem_flow_cntl)) dte_tx_suspended_by_terminal = !UART_line_status(UartLine::rts);
}

void dte_special_int() {
    const bool in_break = UART_line_status(UartLine::dte_break);
    // Acts on changes only: a call that finds the line as it was does nothing.
    if (std::exchange(dte_rx_break_running, in_break) == in_break) return;
    const u8 length = std::exchange(dte_rx_break_timer, 0);
    // Reported when the break ends, as its length is known only then. A true answer discards what
    // the host had sent.
    if (!in_break && system_rcv_terminal_break(break_signal_timed ? length : 0, dte_from_num())) dte_from_clear();
}

void dte_timer() {
    // Stops at 255, so a break of 3 s reads as 2.55 s; wrapping round would make it 0.44 s.
    if (dte_rx_break_running && dte_rx_break_timer < UINT8_MAX) ++dte_rx_break_timer;
    // Only counted here; dte_tx_int ends the break once this reaches 0.
    if (dte_tx_break_state == BreakState::sending && dte_tx_break_count > 0) --dte_tx_break_count;

    // A host whose bytes wait in the UART for room here is not silent.
    if (acu_enabled || UART_dce_to_num() > 0 || !escape.tick()) return;
    if (dte_mode == DteMode::v80) {
        V80_rcv_escape();
    } else {
        system_rcv_escape();
    }
}

// ---- Fax and voice.

void fax_dte_init(DteFlow dte_flow, DteFlow modem_flow) {
    enter_byte_stream_mode(DteMode::fax, dte_flow, modem_flow);
    fax_dte_enabled = true;
    fax_flowed_on = false;
}

void fax_dte_reset() {
    dte_mode = DteMode::acu;
    fax_dte_enabled = false;
}

// Shares its flag with the host's own XOFF and RTS, so an XON from the host ends this hold too.
void fax_dte_tx_suspend() { dte_tx_suspended_by_terminal = true; }
void fax_dte_tx_resume() { dte_tx_suspended_by_terminal = false; }
bool fax_dte_flowed_on() { return std::exchange(fax_flowed_on, false); }
DteInfo fax_dte_info() { return dte_info(); }

void voice_dte_init(DteFlow dte_flow, DteFlow modem_flow) {
    // Passes the present mode back in, so dte_mode stays as it was.
    enter_byte_stream_mode(dte_mode, dte_flow, modem_flow);
    voice_dte_enabled = true;
    dte_enable();
}

void voice_dte_reset() {
    dte_mode = DteMode::acu;
    voice_dte_enabled = false;
    // Hands the host back to the AT command unit, which fax_dte_reset leaves to others.
    dte_disable();
}

// Gives the fixed marks, not those set by dte_conf_ITF_flow.
DteInfo voice_dte_info() { return {data_port_xoff_mark, data_port_xon_mark, dte_from_num(), dte_to_num()}; }
// Borrows the fax mode without setting fax_dte_enabled.
void vcv_dte_init(DteFlow dte_flow, DteFlow modem_flow) { enter_byte_stream_mode(DteMode::fax, dte_flow, modem_flow); }
void vcv_dte_reset() { dte_mode = DteMode::acu; }

}  // namespace k41::controller
