// V.80's host side: takes the host's octets apart into data and commands, and passes on what the line side has for it.
// Both DTE rings only ever receive whole EM pairs, so a report can be added at any time.
#include "modem/controller/datapath/v80/v80.h"

#include <utility>

#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/v80/v80_line.h"
#include "modem/controller/datapath/v80/v80_ports.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/services/locks.h"

namespace k41::controller {

bool V80_connect = false;

namespace {

using Code = V80InbandCode;

// In framed sub-mode a part of a frame waits while the other side still has plenty in hand, so that one direction's
// rings are not filled with pieces of frames.
constexpr u16 partial_frame_hold = 100;

struct HostSide {
    bool running = false;
    bool em_received = false;
    bool escape_detected = false;
    bool frame_open = false;
    i32 dte_flag_count = 0;  // frame ends in the host's ring

    // After a transmit error the host's data is counted and discarded, until the host says to resume.
    bool discarding = false;
    u16 discard_byte_count = 0;
    std::optional<Code> error_report;
    bool count_report_due = false;

    V80LineState line_state = V80LineState::idle;
    bool retrain_known = false;  // the host asked for it, or has been told
    bool rate_report_due = false;
} host;

bool framed() { return line_sub_mode() == V80SubMode::framed; }

// ---- To the host.

bool indicate(std::span<const u8> report) { return dte_to_free() >= report.size() && dte_to_block(report) > 0; }

// The count runs from its last report, except that an underrun starts it again: an EM that the host doubled before an
// overrun is one of the octets that the next report counts.
void begin_discarding(Code reason) {
    if (std::exchange(host.discarding, true)) return;
    host.error_report = reason;
    if (reason == Code::tunder) host.discard_byte_count = 0;
}

void send_reports() {
    if (line_take_underrun()) begin_discarding(Code::tunder);
    if (host.error_report && indicate(v80_pair(*host.error_report))) host.error_report.reset();

    if (host.count_report_due) {
        const int count = host.discard_byte_count;  // seven bits in each octet, so that neither can look like EM
        host.count_report_due = !indicate(
            std::array{v80_em, raw(Code::unum), static_cast<u8>(count << 1), static_cast<u8>(count >> 7 << 1)});
        if (!host.count_report_due) host.discard_byte_count = 0;
    }

    if ((V80_connect || host.rate_report_due) &&
        indicate(std::array{v80_em, raw(Code::rate), translate_to_v80_line_rate(tx_bit_rate),
                            translate_to_v80_line_rate(rx_bit_rate)})) {
        V80_connect = host.rate_report_due = host.retrain_known = false;
    }
    if (V80_connect) ++pound_ud.rx_characters_lost;  // the host has no room for the connect report yet

    const bool retraining = host.line_state == V80LineState::retraining;
    if (!host.retrain_known && (retraining || host.line_state == V80LineState::renegotiating)) {
        host.retrain_known = indicate(v80_pair(retraining ? Code::rtn : Code::rrn));
    }
}

// Every EM in the ring leads a code, and a block never ends between the two, so frame ends can be counted in it.
void count_frames_taken(std::span<const u8> passed) {
    for (std::size_t i = 0; i + 1 < passed.size(); ++i) {
        if (passed[i] != v80_em) continue;
        if (passed[++i] == raw(Code::flag)) line_frame_taken();
    }
}

void V80_DCE_ch() {
    if (framed() && !line_frame_waiting() && line_from_num() < partial_frame_hold &&
        dte_to_num() > partial_frame_hold) {
        return;
    }
    std::array<u8, 256> buffer;
    for (;;) {
        u16 count = line_from_block_peek(std::span(buffer).first(std::min<std::size_t>(dte_to_free(), buffer.size())));
        if (count > 0 && buffer[count - 1] == v80_em) --count;
        if (count == 0) return;
        const u16 taken = dte_to_block(std::span(buffer).first(count));
        count_frames_taken(std::span(buffer).first(taken));
        line_from_block_free(taken);
    }
}

// ---- From the host. Each of these returns false when it has to wait.

bool send(std::span<const u8> unit) {
    if (line_is_hunting() || line_to_free() < unit.size()) return false;
    line_to_block(unit);
    return true;
}

bool send_data(std::span<const u8> unit) {
    if (!send(unit)) return false;
    host.frame_open = framed();
    return true;
}

bool end_frame(Code how) {
    if (host.frame_open && !send(v80_pair(how))) return false;
    host.frame_open = false;
    return true;
}

bool change_sub_mode(V80SubMode mode) {
    if (!v80_purge_line()) return false;
    host.frame_open = false;
    line_enter_sub_mode(mode);
    return true;
}

void escape() {
    if (system_rcv_escape()) host.running = false;
}

void limit_rates(u8 tx_code, u8 rx_code) {
    const int steps = std::min(tx_code, rx_code) % 16;
    mt_set_rate_seq(static_cast<u16>((1 << steps) - 1), 0, 0);
}

bool obey(Code code, std::span<const u8> arguments) {
    switch (code) {
    case Code::mark: return !framed() || change_sub_mode(V80SubMode::transparent);
    case Code::flag: return framed() ? end_frame(code) : change_sub_mode(V80SubMode::framed);
    case Code::err: return end_frame(code);
    case Code::hunt:
        if (!framed()) break;
        if (!v80_purge_line()) return false;
        line_enter_hunt_mode();
        break;
    case Code::resume: line_tx_resume(); break;
    case Code::eot:
        if (modem_status == PumpStatus::connected && !v80_purge_line()) return false;
        host.running = false;
        acu_v80_hangup();
        break;
    case Code::ecs: escape(); break;
    case Code::rrn:
    case Code::rtn:
        code == Code::rrn ? mt_reneg(rx_bit_rate, false) : mt_retrain();
        // A request that the modulation cannot meet must not hide the far end's next retrain.
        host.retrain_known = modem_state != ModemTaskState::online;
        break;
    case Code::rate: limit_rates(arguments[0], arguments[1]); break;
    default: break;
    }
    return true;
}

// Deals with the data octet or the code at the head of the host's ring, and returns how many octets that was.
std::size_t take_unit(std::span<const u8> waiting) {
    if (waiting[0] != v80_em) return send_data(waiting.first(1)) ? 1 : 0;

    const Code code{waiting[1]};
    const std::size_t length = code == Code::rate ? 4 : 2;
    if (waiting.size() < length) return 0;
    const bool is_data = !v80_unshield(raw(code)).empty();
    return (is_data ? send_data(waiting.first(2)) : obey(code, waiting.subspan(2))) ? length : 0;
}

void V80_DTE_ch() {
    // An escape takes its turn behind the data, unless that is held up by a hunt.
    if (host.escape_detected && (dte_from_num() == 0 || line_is_hunting())) {
        host.escape_detected = false;
        escape();
    }

    if (dte_from_num() == 0) QY_atomic_set(host.dte_flag_count, 0);
    if (framed() && QY_atomic_get(host.dte_flag_count) == 0 && dte_from_num() < partial_frame_hold &&
        line_to_num() > partial_frame_hold) {
        return;
    }

    std::array<u8, 4> head;
    while (host.running && dte_from_num() > 0) {
        const auto waiting = std::span(head).first(dte_from_block_peek(head));
        std::size_t length = take_unit(waiting);
        if (length == 0) return;
        if (waiting[0] == v80_em && waiting[1] == raw(Code::flag) && QY_atomic_get(host.dte_flag_count) > 0) {
            QY_atomic_dec(host.dte_flag_count);
        }
        while (length-- > 0) dte_from_char();
    }
}

}  // namespace

void V80_init() {
    host = {};
    V80_connect = false;
    line_v80_reset();
}

void V80_conf_inband_detc() { V80_init(); }
void V80_configure(const V80Settings& settings) { line_v80_configure(settings); }
void V80_resume() { host.running = true; }
void V80_rcv_escape() { host.escape_detected = true; }

void V80_process_bg() {
    if (!host.running) return;
    send_reports();
    line_poll_hunt();
    V80_DCE_ch();
    V80_DTE_ch();
}

void V80_modem_state_ind(V80LineState state) {
    if (!host.running) return;
    const V80LineState before = std::exchange(host.line_state, state);
    const bool was_training = before == V80LineState::retraining || before == V80LineState::renegotiating;
    if (state == V80LineState::idle) host.rate_report_due = false;
    if (state == V80LineState::data && was_training) host.rate_report_due = true;
}

// An EM is stored only together with its code.
bool dte_v80_rx(u8 octet) {
    if (is_v80_em(octet)) {
        if (std::exchange(host.em_received, true)) ++host.discard_byte_count;  // an EM after an EM goes no further
        return true;
    }
    const std::array pair{v80_em, octet};
    const bool is_code = std::exchange(host.em_received, false);
    const auto unit = std::span<const u8>(pair).last(is_code ? 2 : 1);

    if (is_code && Code{octet} == Code::resume) {
        host.discarding = false;
        host.count_report_due = true;
    }
    if (!host.discarding && dte_store_from_host(unit)) {
        if (is_code && Code{octet} == Code::flag) QY_atomic_inc(host.dte_flag_count);
        return true;
    }
    begin_discarding(Code::tover);
    host.discard_byte_count += unit.size();
    return true;
}

}  // namespace k41::controller
