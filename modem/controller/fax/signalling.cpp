// Control frames over V.21, and the training check (TCF) at the page's rate.
#include "modem/controller/fax/signalling.h"

#include <algorithm>

#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/session.h"
#include "modem/controller/task/modem_task.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

constexpr Duration turnaround_gap = 200_ms;
constexpr Duration preamble_time = 1_s;
// After frames and pages alike, for the pump's last bits and a flag or two. A station that turns round as soon as the
// pump is empty can miss, on a long line, the page carrier that answers its CFR.
constexpr Duration closing_time = 50_ms;
constexpr Duration longest_frame = 3_s;

void enter(LineStep step, Duration time_limit = {}) {
    fax2.line_step = step;
    fax2.line_timer = ticks(time_limit);
}

// ---- Sending frames.

// The frames of our last transmission. On a long line their far echo comes back after the round trip, when we are
// already listening for the answer, and is then heard as though the other station had sent it.
constinit std::array<FaxHdlcFrame, 2> own_frames{};
u8 own_frame_count = 0;

void send_frame(const FaxHdlcFrame& frame) {
    if (own_frame_count < own_frames.size()) own_frames[own_frame_count++] = frame;
    queue_frame(frame);
}

bool is_own_echo(const FaxHdlcFrame& received) {
    return std::ranges::any_of(std::span(own_frames).first(own_frame_count), [&](const FaxHdlcFrame& sent) {
        return received.length == sent.length + t30::fcs_size &&
               std::ranges::equal(sent.frame(), received.frame().first(sent.length));
    });
}

FaxHdlcFrame start_frame(Fcf fcf, bool final) {
    FaxHdlcFrame frame;
    frame.append(t30::address);
    frame.append(t30::control | (final ? t30::final_bit : 0));
    frame.append(raw(fcf) | (t30::has_x_bit(raw(fcf)) && fax2.received_valid_DIS ? t30::x_bit : 0));
    return frame;
}

void queue_non_standard(Fcf fcf) {
    FaxHdlcFrame frame = start_frame(fcf, false);
    for (std::string_view digits = fax2_settings.non_standard; digits.size() >= 2;) {
        std::string_view pair = take_first(digits, 2);
        frame.append(take_number(pair, 16).value_or(0));
    }
    send_frame(frame);
}

void queue_identity(Fcf fcf, std::string_view identity) {
    FaxHdlcFrame frame = start_frame(fcf, false);
    for (size_t i = 0; i < Class2Settings::identity_size; ++i)
        frame.append(i < identity.size() ? identity.rbegin()[i] : ' ');
    send_frame(frame);
}

void queue_optional_frame(Fcf final_frame) {
    struct Companions {
        Fcf final_frame, non_standard, identity;
    };
    constexpr Companions companions[] = {
        {Fcf::dis, Fcf::nsf, Fcf::csi}, {Fcf::dtc, Fcf::nsc, Fcf::cig}, {Fcf::dcs, Fcf::nss, Fcf::tsi}};
    const bool polling = final_frame == Fcf::dtc;
    const Text& identity = polling ? fax2_settings.polling_id : fax2_settings.local_id;
    for (const Companions& set : companions) {
        if (set.final_frame != final_frame) continue;
        if (!fax2_settings.non_standard.empty()) return queue_non_standard(set.non_standard);
        if (!identity.empty() || (polling && offers_document(fax2.remote))) queue_identity(set.identity, identity);
    }
}

// ---- Receiving frames.

// `page`: V.21 was heard where the page was awaited.
enum class Awaiting : u8 { response, command, page };

// The V.21 receiver reports a carrier after a few flags; beside the page it waits no longer than this for them.
constexpr Duration flags_beside_page = 500_ms;

Heard release(Heard what) {
    fax2_cleanup();
    return what;
}

void note_flags(Awaiting what) {
    if (!std::exchange(fax2.connection_reported, true)) report_event(FaxEvent::connected);
    if (what != Awaiting::response) fax2.T2 = ticks(t30_T2);
    enter(LineStep::receiving, longest_frame);
}

Heard take_next_frame(Awaiting what) {
    take_frame(fax2.received);
    const Fcf fcf = t30::fcf_of(fax2.received);
    if (t30::is_sound(fax2.received) && is_own_echo(fax2.received)) {
        KdPrintf("T.30 hears its own %02X", raw(fcf));
        enter(LineStep::echo, longest_frame);
        return Heard::waiting;
    }
    KdPrintf("T.30 receives %02X", raw(fcf));
    if (what == Awaiting::response && fax2_settings.debug) report_raw_frame(fax2.received);
    if (fcf == Fcf::none || fcf == Fcf::crp) {
        enter(LineStep::garbled, longest_frame);
        return Heard::waiting;
    }
    if (fcf == Fcf::dcn) return release(Heard::disconnect);
    if (t30::is_final(fax2.received)) return release(Heard::frame);
    if (what == Awaiting::response || (fax2.report_optional_frames && !fax2.EOM_processing))
        report_optional_frame(fax2.received);
    note_flags(what);
    return Heard::waiting;
}

// After a bad frame, nothing more is taken until the carrier has gone; the other station will then repeat itself.
// After the echo of our own frame, nothing is taken either: its end can make a bad one.
Heard receive_frames(Awaiting what) {
    if (fax2.line_step == LineStep::idle) {
        open_fax_receiver(v21_hdlc_code, FaxFraming::hdlc);
        fax2.T4 = ticks(t30_T4);
        enter(LineStep::listening, what == Awaiting::page ? flags_beside_page : Duration{});
    }
    if (fax2.line_step == LineStep::listening) {
        if (check_CD()) {
            note_flags(what);
        } else if (what == Awaiting::page) {
            return fax2.line_timer == 0 ? release(Heard::nothing) : Heard::waiting;
        } else {
            return what == Awaiting::response && fax2.T4 == 0 ? release(Heard::nothing) : Heard::waiting;
        }
    }
    const bool garbled = fax2.line_step == LineStep::garbled;
    if (fax2.line_step == LineStep::receiving && frame_has_arrived()) return take_next_frame(what);
    if (!check_CD()) {
        if (garbled || what == Awaiting::page) return release(Heard::nothing);
        // A carrier without a frame from the other station was the echo of our own: the answer may still come.
        open_fax_receiver(v21_hdlc_code, FaxFraming::hdlc);
        enter(LineStep::listening);
        return Heard::waiting;
    }
    if (fax2.line_timer != 0) return Heard::waiting;
    return release(garbled || what == Awaiting::response ? Heard::garbled : Heard::nothing);
}

// ---- The training check: 1.5 s of zeros, of which one second is looked at.

constexpr Duration tcf_sending_time =
    1850_ms;  // from the nominal end of training, which the echo-protection tone delays
constexpr Duration tcf_carrier_wait = 3500_ms;
constexpr Duration tcf_time_limit = 2_s;
constexpr u16 tcf_leading_zeros = 20;

u16 fax2_training_count = 0;
u16 fax2_error_count = 0;
bool tcf_complete = false;

void count_training_byte(u8 byte) {
    if (fax2.line_step == LineStep::counting) {
        fax2_error_count += byte != 0;
        tcf_complete = --fax2_training_count == 0;
        return;
    }
    fax2_training_count = byte != 0 ? tcf_leading_zeros : fax2_training_count - 1;
    if (fax2_training_count != 0) return;
    fax2_training_count = fax_rate(fax2.negotiated.rate).bytes_per_second();
    fax2.line_step = LineStep::counting;
}

}  // namespace

void fax2_cleanup() {
    close_fax_line();
    fax2.line_step = LineStep::idle;
}

bool transmitter_is_ready(u8 modulation, FaxFraming framing) {
    if (fax2.line_step == LineStep::idle) enter(LineStep::gap, turnaround_gap);
    if (fax2.line_step == LineStep::gap && fax2.line_timer == 0) {
        open_fax_transmitter(modulation, framing);
        enter(LineStep::training);
    }
    return fax2.line_step != LineStep::gap && get_cts();
}

bool transmission_is_over() {
    if (!transmitter_is_empty()) return false;
    if (fax2.line_step != LineStep::ending) enter(LineStep::ending, closing_time);
    if (fax2.line_timer != 0) return false;
    fax2_cleanup();
    return true;
}

bool fax2_transmit_packet(Fcf final_frame, std::span<const u8> information) {
    if (!transmitter_is_ready(v21_hdlc_code, FaxFraming::hdlc)) return false;
    if (fax2.line_step == LineStep::training) enter(LineStep::counting, preamble_time);
    if (fax2.line_step != LineStep::counting) return transmission_is_over();
    if (fax2.line_timer != 0) return false;

    KdPrintf("T.30 sends %02X", raw(final_frame));
    own_frame_count = 0;
    queue_optional_frame(final_frame);
    FaxHdlcFrame frame = start_frame(final_frame, true);
    frame.append(information);
    send_frame(frame);
    enter(LineStep::sending);
    return false;
}

Heard fax2_response_receive() { return receive_frames(Awaiting::response); }

Heard fax2_command_receive() { return receive_frames(Awaiting::command); }

Heard fax2_command_receive_beside_page() { return receive_frames(Awaiting::page); }

bool fax2_transmit_TCF() {
    const bool trained = transmitter_is_ready(fax_rate(fax2.negotiated.rate).training_code, FaxFraming::bytes);
    if (fax2.line_step == LineStep::gap) return false;
    while (fax_line_to_free() != 0) fax_line_to_char(0);
    if (trained && fax2.line_step == LineStep::training) enter(LineStep::sending, tcf_sending_time);
    if (fax2.line_step != LineStep::sending || fax2.line_timer != 0) return false;
    fax2_cleanup();
    return true;
}

bool fax2_receive_TCF() {
    if (fax2.line_step == LineStep::idle) {
        open_fax_receiver(fax_rate(fax2.negotiated.rate).training_code, FaxFraming::bytes);
        enter(LineStep::listening, tcf_carrier_wait);
        fax2_training_count = tcf_leading_zeros;
        fax2_error_count = 0;
        tcf_complete = false;
    }
    if (fax2.line_step == LineStep::listening && carrier_has_come()) enter(LineStep::receiving, tcf_time_limit);
    while (fax2.line_step != LineStep::listening && !tcf_complete && fax_line_from_num() != 0)
        count_training_byte(fax_line_from_char());
    if (fax2.line_timer != 0 && !(tcf_complete && !check_CD())) return false;
    fax2_cleanup();
    return true;
}

bool fax2_TCF_ok() { return tcf_complete && fax2_error_count <= fax_rate(fax2.negotiated.rate).tolerated_errors; }

}  // namespace k41::controller
