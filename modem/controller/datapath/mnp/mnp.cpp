// MNP's link set-up and release. The caller sends an LR, the answerer replies with one that both can keep, and the
// caller confirms with an LA; all in start-stop framing, after which class 3 changes to HDLC.
#include "modem/controller/datapath/mnp/mnp.h"

#include <utility>

namespace k41::controller {
namespace {

// `other` serves selective recovery, the window and the acknowledgement delay: their values are the same at every
// rate, and the last two are restarted together by every LA, so one timer stands for both.
struct TimerRow {
    u32 up_to;                                // bit/s
    u16 request, transfer, other, attention;  // seconds
};

// clang-format off
constexpr TimerRow MNPTimerTable[] = {
    {  300, 10, 21, 21, 21},
    { 1200,  5, 10,  6,  6},
    { 2400,  4,  4,  4,  4},
    { 9600,  3,  4,  4,  4},
    {14400,  2,  3,  3,  2},
    {64000,  2,  2,  2,  2},
};
// clang-format on

constexpr Duration framing_change_time = 200_ms;
constexpr Duration pause_after_ld = 2_s;

}  // namespace

void Mnp::mnp_init(const DataLinkParameters& parameters) {
    mnp_reset();
    link_.reset();
    seq_ = {};
    mnp_reconfigure(parameters);
    v_.buffering_allowed = parameters.speed_matching;
    agreed_ = {.service_class = parameters.mnp_class,
               .long_frames = parameters.max_data_size > mnp_short_frame_size,
               .optimised = parameters.mnp_optimization,
               .mnp5 = parameters.mnp_compression,
               .selective_retransmit = parameters.selective_retransmit};
}

void Mnp::mnp_reconfigure(const DataLinkParameters& parameters) {
    parameters_ = parameters;
    if (v_.state == State::data_phase) reset_inactivity_timer();
}

void Mnp::mnp_start(LinkStart how) {
    v_.idle = false;
    // Back from online command mode, the far end hears at once what window it has.
    if (how == LinkStart::resume && v_.state == State::data_phase) v_.las_due = std::max(v_.las_due, 1);
    if (how == LinkStart::resume || v_.state != State::halted) return;
    agreed_.from_originator = how == LinkStart::originate;
    v_.state = agreed_.from_originator ? State::pausing_before_lr : State::awaiting_lr;
    v_.delay.start(link_.rates.receive > 300 ? 400_ms : 700_ms);
    v_.retries_left = agreed_.from_originator ? parameters_.retry_limit : 1;
}

void Mnp::mnp_idle() { v_.idle = v_.state == State::data_phase || v_.relinking; }

void Mnp::mnp_halt(LinkHalt how) {
    if ((v_.state < State::data_phase && !v_.relinking) || v_.state == State::buffering) return mnp_reset();
    v_.buffering_allowed = how == LinkHalt::keep_line;
    disconnect(how == LinkHalt::hang_up ? Disconnect::user : Disconnect::none);
}

void Mnp::mnp_timer() {
    for (LinkTimer* timer : {&v_.delay, &v_.timeout, &v_.recovery, &v_.window, &v_.attention_timer, &v_.inactivity}) {
        timer->tick();
    }
}

DataLinkStatus Mnp::mnp_bg() {
    for (LinePacket packet; link_.frames.take_received(packet);) receive(packet);
    v_.terminal_had_room = link_.terminal.room() > 0;
    if (!link_.data.deliver_data()) disconnect(Disconnect::unexpected);
    step();
    return status();
}

DataLinkStatus Mnp::status() const {
    if (v_.state == State::halted) return DataLinkStatus::down;
    if (v_.state == State::buffering) return DataLinkStatus::buffered_up;
    if (v_.state == State::data_phase || v_.relinking) return v_.idle ? DataLinkStatus::idle : DataLinkStatus::mnp_up;
    return v_.state < State::data_phase ? DataLinkStatus::establishing : DataLinkStatus::disconnecting;
}

void Mnp::receive(const LinePacket& packet) {
    link_.count_received(packet);
    const auto frame = packet.bad ? std::nullopt : parse_mnp_frame(packet.frame());
    if (!frame) return;

    switch (v_.state) {
    case State::pausing_before_lr:
    case State::awaiting_answer_lr:
    case State::awaiting_lr:
    case State::awaiting_la: return receive_in_setup(*frame, packet.frame());
    case State::settling:
    case State::data_phase: v_.heard_in_new_framing |= frame->type != MnpType::lr; return mnp_rx_fg(*frame);
    default: return;
    }
}

// ---- Set-up.

void Mnp::receive_in_setup(const MnpFrame& frame, std::span<const u8> octets) {
    v_.peer_has_answered = true;
    if (v_.state != State::awaiting_la) {
        if (frame.type == MnpType::ld) return disconnect(Disconnect::refused, Ending::far_end_left);
        if (frame.type != MnpType::lr) return disconnect(Disconnect::refused);
        if (!negotiate_parameters(octets)) return disconnect(Disconnect::none);
        if (!agreed_.from_originator) {
            v_.state = State::awaiting_la;
            return send_lr();
        }
        send_las();
        return enter(State::finishing_setup);
    }

    switch (frame.type) {
    case MnpType::lr:
        // Our answer went astray: another one costs a retry, as when the timer runs out. With none left, the answer
        // already repeated may still be on its way, having crossed this request: only the timer ends the set-up.
        if (v_.retries_left > 0 && use_retry(v_.retries_left)) send_lr();
        return;
    case MnpType::la: v_.peer_credit = *frame.second; [[fallthrough]];
    case MnpType::lt: enter(State::finishing_setup); return v_.delay.start({});
    // The caller has ended MNP before it began, and there is nothing to say back.
    case MnpType::ld: return enter(State::ending);
    default:
        link_.statistics.termination_cause = TerminationCause::protocol_violation;
        return disconnect(Disconnect::unexpected);
    }
}

bool Mnp::negotiate_parameters(std::span<const u8> lr) {
    const auto theirs = empty_lr(lr);
    if (!theirs || !negot_mnp_parms(agreed_, *theirs)) return false;
    v_.peer_credit = max_window;
    link_.data.start_coders({.mnp5 = agreed_.mnp5});
    link_.statistics.compression = agreed_.mnp5 ? LinkCompression::mnp5 : LinkCompression::none;
    return true;
}

void Mnp::send_lr() {
    link_.frames.queue_control(build_lr(agreed_));
    v_.timeout.start(GetMNPTimerValue(agreed_.from_originator ? Timer::link_request : Timer::transfer));
}

// Nothing acknowledges these LAs, so they go twice.
void Mnp::send_las() {
    for (int copy = 0; copy < 2; ++copy) send({MnpType::la, 0, u8{0}});
}

// A rate change or a retrain can take with it the LAs that have just gone, and nothing would tell the caller. Until
// it has changed its framing for good, it goes back to start-stop framing and sends them again once the pump passes
// data; at worst the answerer has moved on and hears them as noise.
bool Mnp::pump_passes_data() {
    if (!link_.line_usable) {
        v_.delay.stop();
        if (agreed_.from_originator) {
            v_.state = State::finishing_setup;
            v_.wants_hdlc = false;
            v_.las_again = true;
        }
        return false;
    }
    if (std::exchange(v_.las_again, false)) send_las();
    return true;
}

// In class 3 the pump may stop only once the caller has changed to HDLC, the LAs lost: the answerer, still in
// start-stop framing, would never hear it. Until the answerer has been heard in HDLC, the caller goes back for its LAs
// as during set-up, while the host sees the link up and its data waits.
bool Mnp::framing_in_doubt() {
    if (v_.heard_in_new_framing || !agreed_.from_originator || !v_.wants_hdlc || link_.line_usable) return false;
    link_.frames.drop_data();
    v_.relinking = true;
    return !pump_passes_data();
}

void Mnp::enter_data_phase() {
    if (std::exchange(v_.relinking, false)) {
        v_.state = State::data_phase;
        v_.las_due = std::max(v_.las_due, 1);
        return;
    }
    v_.state = State::data_phase;
    v_.retries_left = parameters_.retry_limit;
    v_.timeout.stop();
    v_.las_due = 1;
    set_frame_size(LinePacket::capacity);
    reset_inactivity_timer();
}

void Mnp::step() {
    switch (v_.state) {
    case State::pausing_before_lr:
        if (!v_.delay.expired()) break;
        v_.state = State::awaiting_answer_lr;
        send_lr();
        break;
    case State::awaiting_answer_lr:
    case State::awaiting_la:
        if (v_.timeout.take_expiry() && use_retry(v_.retries_left)) send_lr();
        break;
    case State::finishing_setup:
        if (!pump_passes_data() || !line_quiet_for(framing_change_time)) break;
        v_.wants_hdlc = agreed_.service_class == MnpClass::synchronous;
        // Start-stop framing goes on unchanged: nothing to wait for.
        v_.wants_hdlc ? enter(State::settling) : enter_data_phase();
        break;
    case State::settling:
        if (pump_passes_data() && line_quiet_for(framing_change_time)) enter_data_phase();
        break;
    case State::data_phase:
        if (!framing_in_doubt()) transmit_background();
        break;
    case State::first_ld:
        if (!line_quiet_for(pause_after_ld)) break;
        send_ld();
        enter(State::second_ld);
        break;
    case State::second_ld:
        if (line_quiet_for(pause_after_ld)) v_.state = State::ending;
        break;
    case State::ending:
        if (!line_quiet_for(framing_change_time) || delivering_the_rest()) break;
        v_.state = v_.buffering_allowed ? State::buffering : State::halted;
        break;
    case State::halted:
    case State::awaiting_lr:
    case State::buffering: break;
    }
}

// ---- Release.

// Whatever reason the far end gives, once it has sent an LD it has left MNP, and the call may go on without error
// control as far as our settings let it. Our own reasons other than none end the call: after a time-out the far end
// may still be sending frames, which would reach the terminal as data, and inactivity would only start counting again.
void Mnp::disconnect(Disconnect code, Ending why) {
    v_.disconnect_code = code;
    v_.buffering_allowed &= why == Ending::far_end_left || code == Disconnect::none;
    v_.idle = false;
    // Once the LDs have begun, a further request only cuts them short.
    if (v_.state > State::data_phase) return enter(State::ending);
    link_.frames.drop_data();
    send_ld();
    enter(State::first_ld);
}

void Mnp::send_ld() {
    const u8 code = raw(v_.disconnect_code);
    send({MnpType::ld, code, v_.disconnect_code == Disconnect::user ? std::optional(code) : std::nullopt});
}

// What the far end sent before it went is passed on while the terminal keeps taking it.
bool Mnp::delivering_the_rest() const { return link_.data.receive_pending() && !v_.idle && v_.terminal_had_room; }

// ---- Helpers.

void Mnp::enter(State state) {
    v_.state = state;
    v_.delay.stop();
}

bool Mnp::line_quiet_for(Duration time) {
    if (link_.frames.sending() || !(v_.delay.running() || v_.delay.expired())) v_.delay.start(time);
    return v_.delay.expired();
}

void Mnp::send(const MnpFrame& frame) { link_.frames.queue_control(build_mnp_frame(frame, agreed_.optimised)); }

Duration Mnp::GetMNPTimerValue(Timer timer) const {
    constexpr u16 TimerRow::*columns[] = {&TimerRow::request, &TimerRow::transfer, &TimerRow::other, &TimerRow::other,
                                          &TimerRow::attention};
    return link_.rates.mean(MNPTimerTable, columns[raw(timer)]) * 1_s;
}

// False: there was none left, and the link is being taken down.
bool Mnp::use_retry(u8& retries_left) {
    if (!link_.line_usable || parameters_.retry_limit == 0) return true;
    if (retries_left == 0) {
        link_.statistics.termination_cause = TerminationCause::retransmission_limit;
        disconnect(Disconnect::retries);
        return false;
    }
    --retries_left;
    return true;
}

void Mnp::reset_inactivity_timer() {
    v_.inactivity.stop();
    if (parameters_.inactivity_limit != 0) v_.inactivity.start(parameters_.inactivity_limit * 1_s);
}

}  // namespace k41::controller
