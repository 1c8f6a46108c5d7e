#include "modem/controller/datapath/v80/v80_line.h"

#include <utility>

#include "modem/controller/datapath/v80/v80_ports.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/services/locks.h"

namespace k41::controller {
namespace {

// A frame that runs dry is ruined, so one that is not yet complete starts only with this much in hand.
constexpr u16 frame_head_start = 64;
constexpr u16 room_for_reports = 4;
constexpr u8 marks = 0xFF;

V80Settings settings;

struct LineSide {
    V80SubMode sub_mode = V80SubMode::transparent;
    int v80_frame_count = 0;  // frame ends in the transmit ring
    bool sending_frame = false;
    bool underrun = false;         // to be reported to the host
    bool dce_tx_underrun = false;  // a frame ran dry, and the host has not yet resumed
    bool resume_due = false;
    bool dce_rx_overrun = false;
    i32 dce_flag_count = 0;  // frame ends in the receive ring

    // A hunt lasts until the pump's count of flags moves, or until it passes on anything at all: the clear that
    // starts the hunt also sends its receiver back to looking for a flag.
    bool V80_flag_hunt = false;
    u16 V80_flag_count = 0;
} side;

bool framed() { return side.sub_mode == V80SubMode::framed; }
bool ends_frame(u8 code) { return code == raw(V80InbandCode::flag) || code == raw(V80InbandCode::err); }
void report(V80InbandCode code) {
    if (dce_rx_buffer.room() >= 2) dce_rx_buffer.write(v80_pair(code));
}

u16 line_get_flag_count() { return reply_word(ReadDspMem(DspMem::received_flag_count), 0); }

void line_hunt_complete() {
    const Guard guard(locks::line_interrupts);
    if (!std::exchange(side.V80_flag_hunt, false)) return;
    report(V80InbandCode::err);
    report(V80InbandCode::flag);
    QY_atomic_set(side.dce_flag_count, 1);
}

void start_hunt() {
    side.V80_flag_count = line_get_flag_count();
    side.V80_flag_hunt = true;
}

void note_overrun() {
    ++pound_ud.rx_characters_lost;
    if (!std::exchange(side.dce_rx_overrun, true)) report(V80InbandCode::rover);
}

void insert_rx_byte(u8 octet) {
    if (dce_rx_buffer.room() < 2 + room_for_reports) return note_overrun();
    side.dce_rx_overrun = false;
    ++pound_ud.rx_characters;
    if (const auto code = v80_shield_code(octet)) {
        dce_rx_buffer.write(std::array{v80_em, *code});
    } else {
        dce_rx_buffer.push(octet);
    }
}

// The pump's transmitter has run dry. In a frame, the host's data is refused until it asks to resume.
void note_underrun() {
    side.sending_frame = false;
    side.resume_due = true;
    side.underrun = side.dce_tx_underrun = framed();
    if (!framed()) report(V80InbandCode::tunder);
}

}  // namespace

void line_v80_reset() {
    const Guard guard(locks::line_interrupts);
    side = {};
}

// A running V.80 takes the new values at once. It stays in its sub-mode and keeps what its rings hold: the host side
// goes by the line side's sub-mode, and a host that changes the idle between frames still sends frames.
void line_v80_configure(const V80Settings& values) {
    settings = values;
    if (line_isr_mode != LineIsrMode::v80) return;
    line_io_enabled = false;
    line_port_reinit();
}
V80SubMode line_sub_mode() { return side.sub_mode; }
LineFraming v80_framing() { return framed() ? LineFraming::hdlc : LineFraming::bit_synchronous; }

std::array<u8, 3> v80_framer_options() {
    constexpr u8 nrzi = 4;
    pound_ud.dte_interface_mode = framed() ? DteInterfaceMode::v80_framed : DteInterfaceMode::v80_transparent;
    const int idle_kind = settings.trans_idle <= 2 ? settings.trans_idle + 1 : 1;
    const u8 idle = !framed() ? settings.syn1 : settings.framed_idle ? marks : hdlc_flag;
    return {static_cast<u8>(idle_kind | (settings.nrzi_en ? nrzi : 0)), idle, hdlc_flag};
}

void line_enter_sub_mode(V80SubMode mode) {
    line_io_enabled = false;
    side = {.sub_mode = mode};
    line_from_clear();
    line_port_init(v80_framing());
    if (framed()) {
        start_hunt();
    } else {
        report(V80InbandCode::tunder);
    }
    line_io_enabled = true;
}

void line_enter_hunt_mode() {
    line_io_enabled = false;
    line_from_clear();
    CP_DSP_Set_Receive_Status_Length();
    QY_atomic_set(side.dce_flag_count, 0);
    start_hunt();
    line_io_enabled = true;
}

bool line_is_hunting() { return side.V80_flag_hunt; }

void line_poll_hunt() {
    if (side.V80_flag_hunt && line_get_flag_count() != side.V80_flag_count) line_hunt_complete();
}

bool line_frame_waiting() { return QY_atomic_get(side.dce_flag_count) > 0; }

void line_frame_taken() {
    if (QY_atomic_get(side.dce_flag_count) > 0) QY_atomic_dec(side.dce_flag_count);
}

void line_to_block(std::span<const u8> unit) {
    const Guard guard(locks::line_interrupts);
    dce_tx_buffer.write(unit);
    if (unit.size() == 2 && ends_frame(unit[1])) ++side.v80_frame_count;
}

bool v80_purge_line() {
    const Guard guard(locks::line_interrupts);
    if (!dce_tx_buffer.empty()) side.sending_frame = true;
    return dce_tx_buffer.empty() && transmit_window_is_free() && pump_transmitter_is_empty();
}

// Only a frame that ran dry is followed by a resume: a window that says so in the middle of a frame would cut it.
void line_tx_resume() {
    if (framed() && std::exchange(side.dce_tx_underrun, false)) side.resume_due = true;
}
bool line_take_underrun() { return std::exchange(side.underrun, false); }

void v80_tx_int(TxChunk& chunk) {
    if (side.resume_due && (framed() || !dce_tx_buffer.empty())) {
        side.resume_due = false;
        chunk.status = TxWindowStatus::end_of_data;
        chunk.status_only = true;
        return;
    }
    if (framed() && !side.sending_frame && side.v80_frame_count == 0 && line_to_num() < frame_head_start) return;

    while (!dce_tx_buffer.empty() && chunk.room() >= 2 && chunk.status == TxWindowStatus::data) {
        side.sending_frame = true;
        const u8 octet = dce_tx_buffer.pop();
        if (octet != v80_em) {
            chunk.append({&octet, 1});
        } else if (const u8 code = dce_tx_buffer.pop(); !ends_frame(code)) {
            chunk.append(v80_unshield(code));
        } else {
            chunk.status = code == raw(V80InbandCode::flag) ? TxWindowStatus::frame_separator : TxWindowStatus::abort;
            --side.v80_frame_count;
            side.sending_frame = false;
        }
    }
    pound_ud.tx_characters += chunk.length;
}

void v80_rx_int(const RxChunk& chunk) {
    if (chunk.status == RxWindowStatus::underrun) return note_underrun();
    line_hunt_complete();  // the HDLC receiver says nothing before it has seen a flag
    for (u8 octet : chunk.octets) insert_rx_byte(octet);

    switch (chunk.status) {
    case RxWindowStatus::good_frame:
    case RxWindowStatus::bad_frame:  // the check sequence is the host's affair
        if (dce_rx_buffer.room() >= 2) QY_atomic_inc(side.dce_flag_count);
        return report(V80InbandCode::flag);
    case RxWindowStatus::abort: ++pound_ud.rx_characters_lost; return report(V80InbandCode::mark);
    case RxWindowStatus::error: return note_overrun();
    default: return;
    }
}

}  // namespace k41::controller
