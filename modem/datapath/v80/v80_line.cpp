#include "modem/datapath/v80/v80_line.h"

#include <utility>

#include "modem/controller/task/diagnostics.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/datapath/v80/v80_ports.h"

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
    bool underrun = false;
    bool resume_due = false;
    bool dce_rx_overrun = false;
    bool hunting = false;
    u16 flags_before_hunt = 0;
} side;

bool framed() { return side.sub_mode == V80SubMode::framed; }
bool ends_frame(u8 code) { return code == raw(V80InbandCode::flag) || code == raw(V80InbandCode::err); }
void report(V80InbandCode code) {
    if (dce_rx_buffer.room() >= 2) dce_rx_buffer.write(v80_pair(code));
}

u16 line_get_flag_count() { return reply_word(ReadDspMem(DspMem::received_flag_count), 0); }

void line_hunt_complete() {
    const Guard guard(locks::line_interrupts);
    if (!std::exchange(side.hunting, false)) return;
    report(V80InbandCode::err);
    report(V80InbandCode::flag);
}

void start_hunt() {
    side.flags_before_hunt = line_get_flag_count();
    side.hunting = true;
}

void note_overrun() {
    ++pound_ud.rx_characters_lost;
    if (!std::exchange(side.dce_rx_overrun, true)) report(V80InbandCode::rover);
}

void insert_rx_byte(u8 octet) {
    if (dce_rx_buffer.room() < 2 + room_for_reports) return note_overrun();
    side.dce_rx_overrun = false;
    if (const auto code = v80_shield_code(octet)) {
        dce_rx_buffer.write(std::array{v80_em, *code});
    } else {
        dce_rx_buffer.push(octet);
    }
}

void note_underrun() {
    side.sending_frame = false;
    side.underrun = framed();
    if (!framed()) report(V80InbandCode::tunder);
}

}  // namespace

void line_v80_reset() {
    const Guard guard(locks::line_interrupts);
    side = {};
}

void line_v80_configure(const V80Settings& values) { settings = values; }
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
    start_hunt();
    line_io_enabled = true;
}

bool line_is_hunting() { return side.hunting; }

void line_poll_hunt() {
    if (side.hunting && line_get_flag_count() != side.flags_before_hunt) line_hunt_complete();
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

void line_tx_resume() { side.resume_due = framed(); }
bool line_take_underrun() { return std::exchange(side.underrun, false); }

void v80_tx_int(TxChunk& chunk) {
    if (std::exchange(side.resume_due, false)) {
        chunk.status = TxWindowStatus::end_of_data;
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
    line_hunt_complete();  // the HDLC receiver says nothing before it has seen a flag
    for (u8 octet : chunk.octets) insert_rx_byte(octet);

    switch (chunk.status) {
    case RxWindowStatus::good_frame:
    case RxWindowStatus::bad_frame: return report(V80InbandCode::flag);  // the check sequence is the host's affair
    case RxWindowStatus::abort: ++pound_ud.rx_characters_lost; return report(V80InbandCode::mark);
    case RxWindowStatus::error: return note_overrun();
    case RxWindowStatus::underrun: return note_underrun();
    default: return;
    }
}

}  // namespace k41::controller
