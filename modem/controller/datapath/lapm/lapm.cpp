// LAPM's state machine: establishment, release, timers, and the way of each received frame to its handler.
#include "modem/controller/datapath/lapm/lapm.h"

#include <algorithm>
#include <utility>

namespace k41::controller {

struct Lapm::LapmStateEntry {
    LapmState state;
    Event event;
    LapmState next;
    void (Lapm::*handler)(const LapmFrame&);
};

using enum LapmState;

// The state changes before the handler runs, and a handler may raise a further event. What is not listed is ignored.
// clang-format off
constinit const Lapm::LapmStateEntry Lapm::transitions[] = {
    {down,          Event::disc,               down,          &Lapm::answer_dm},
    {down,          Event::dm_unasked,         setup,         &Lapm::DOWN_START},
    {down,          Event::ua,                 down,          &Lapm::count_error},
    {down,          Event::unexpected_ua,      down,          &Lapm::count_error},

    {started,       Event::xid_command,        started,       &Lapm::answer_xid},
    {started,       Event::xid_response,       started,       &Lapm::STRD_RXID},
    {started,       Event::sabme,              connected,     &Lapm::accept_sabme},
    {started,       Event::information,        started,       &Lapm::refuse_before_setup},
    {started,       Event::supervisory,        started,       &Lapm::refuse_before_setup},
    {started,       Event::srej,               started,       &Lapm::take_srej},
    {started,       Event::invalid_frame,      started,       &Lapm::DOWN_PDISC},
    {started,       Event::unexpected_ua,      started,       &Lapm::count_error},
    {started,       Event::disc,               down,          &Lapm::answer_dm},
    {started,       Event::dm,                 down,          nullptr},
    {started,       Event::negotiation_failed, down,          &Lapm::answer_dm},
    {started,       Event::stop,               down,          &Lapm::STRD_STOP},

    {setup,         Event::t_init_expired,     setup,         &Lapm::begin_setup},
    {setup,         Event::t401_expired,       setup,         &Lapm::repeat_setup},
    {setup,         Event::xid_command,        setup,         &Lapm::answer_xid},
    {setup,         Event::xid_response,       setup,         &Lapm::take_xid_response},
    {setup,         Event::sabme,              setup,         &Lapm::answer_ua},
    {setup,         Event::ua,                 connected,     &Lapm::accept_ua},
    {setup,         Event::information,        connected,     &Lapm::assume_ua},
    {setup,         Event::unexpected_ua,      setup,         &Lapm::count_error},
    {setup,         Event::disc,               down,          &Lapm::answer_dm},
    {setup,         Event::dm,                 down,          nullptr},
    {setup,         Event::negotiation_failed, down,          &Lapm::answer_dm},
    {setup,         Event::retry_limit,        down,          nullptr},  // a link that never was has no cause to end
    {setup,         Event::stop,               disconnecting, &Lapm::stop_setting_up},

    {connected,     Event::information,        connected,     &Lapm::take_information},
    {connected,     Event::supervisory,        connected,     &Lapm::take_supervisory},
    {connected,     Event::srej,               connected,     &Lapm::take_srej},
    {connected,     Event::t401_expired,       connected,     &Lapm::recover},
    {connected,     Event::t403_expired,       connected,     &Lapm::send_poll},
    {connected,     Event::break_signal,       connected,     &Lapm::take_break},
    {connected,     Event::break_ack,          connected,     &Lapm::take_break_ack},
    {connected,     Event::test_command,       connected,     &Lapm::echo_test},
    {connected,     Event::test_response,      connected,     &Lapm::check_test},
    {connected,     Event::xid_command,        connected,     &Lapm::answer_xid},
    {connected,     Event::xid_response,       connected,     &Lapm::end_renegotiation},
    {connected,     Event::sabme,              connected,     &Lapm::repeat_sabme},
    {connected,     Event::ua,                 connected,     &Lapm::count_ua_error},
    {connected,     Event::unexpected_ua,      connected,     &Lapm::count_ua_error},
    {connected,     Event::dm,                 connected,     &Lapm::take_dm},
    {connected,     Event::dm_unasked,         down,          nullptr},
    {connected,     Event::frmr,               down,          nullptr},
    {connected,     Event::retry_limit,        down,          &Lapm::give_up},
    {connected,     Event::disc,               disconnecting, &Lapm::accept_disc},
    {connected,     Event::invalid_frame,      disconnecting, &Lapm::frame_reject},
    {connected,     Event::negotiation_failed, disconnecting, &Lapm::send_disc},
    {connected,     Event::stop,               disconnecting, &Lapm::send_disc},

    {disconnecting, Event::disc,               disconnecting, &Lapm::answer_ua},
    {disconnecting, Event::xid_command,        disconnecting, &Lapm::refuse_sabme},
    {disconnecting, Event::sabme,              down,          &Lapm::refuse_sabme},
    {disconnecting, Event::ua,                 down,          nullptr},
    {disconnecting, Event::unexpected_ua,      disconnecting, &Lapm::count_error},
    {disconnecting, Event::dm,                 down,          nullptr},
    {disconnecting, Event::t401_expired,       down,          nullptr},
};
// clang-format on

namespace {

struct TimerRow {
    u32 up_to;                       // bit/s
    u16 t401, t403, t401_releasing;  // ticks
};

// clang-format off
constexpr TimerRow TimerTable[] = {
    {  300, 540, 860, 40},
    { 1200, 170,  60, 20},
    { 2400,  90,  40, 20},
    { 9600,  40,  40, 10},
    {14400,  35,  35, 10},
    {28800,  20,  30, 10},
    {33600,  10,  30, 10},
    {64000,   1,  30, 10},
};
// clang-format on

Duration GetTimerValue(const LinkRates& rates, u16 TimerRow::*column) {
    return rates.mean(TimerTable, column) * link_tick;
}

constexpr Duration flags_before_setup = 400_ms;
constexpr Duration t401_in_setup = 500_ms;

// At the lowest rates the retry time is shorter than two T401s. Ending the link at the first expiry would leave a
// single lost frame no retransmission at all.
constexpr i64 fewest_expiries = 2;

}  // namespace

// ---- Operations.

void Lapm::lapm_reset() {
    v_ = {};
    seq_ = {};
    behind_break_.clear();
}

void Lapm::lapm_init(const DataLinkParameters& parameters, const V44ParameterSet& v44) {
    lapm_reset();
    link_.reset();
    xid_ = {};
    // Dictionaries too large for the store are not offered at all.
    V42bisParameters& wanted = xid_.req_parms.v42bis;
    wanted = {std::min(parameters.v42bis.P0, compress_both), std::max(parameters.v42bis.P1, v42bis_min_codewords),
              std::clamp(parameters.v42bis.P2, v42bis_min_string, v42bis_max_string)};
    if (!v42bis_dictionaries_fit(wanted)) wanted.P0 = 0;
    xid_.req_parms.v44 = v44;
    xid_.req_parms.fcs32 = parameters.fcs32;
    lapm_reconfigure(parameters);
    link_.statistics.block_size = xid_.req_parms.n401_transmit;
    LAPMmnpreferred = parameters.mnp_preferred && parameters.mnp_enabled;
}

void Lapm::lapm_reconfigure(const DataLinkParameters& parameters) {
    parameters_ = parameters;
    if (v_.state == connected) lapm_reset_inactivity_timer();
    if (v_.LAPMxid) return;
    LapmParameters& wanted = xid_.req_parms;
    wanted.n401_transmit = std::clamp(parameters.max_data_size, lapm_min_information, lapm_max_information);
    wanted.n401_receive = wanted.n401_transmit;
    wanted.srej = parameters.selective_retransmit;
    wanted.test = parameters.loopback_test;
}

// A receiver that the terminal resumes is ready at once, and says so with an RR. Frames that were dropped while it was
// idle are missed as any others are: by the gap that the next one shows, or by the far end's poll.
void Lapm::lapm_start(LinkStart how) {
    const bool was_idle = std::exchange(v_.LAPMidle, false);
    if (how == LinkStart::resume) {
        if (was_idle && v_.state == connected && v_.LAPMbusy && !v_.renegotiating) {
            v_.LAPMbusy = false;
            send_readiness(true, false);
        }
        return;
    }
    if (v_.state != down) return;
    xid_.originator = how == LinkStart::originate;
    v_.state = xid_.originator ? setup : started;
    if (xid_.originator) v_.t_init.start(flags_before_setup);
}

void Lapm::lapm_idle() { v_.LAPMidle = true; }

void Lapm::lapm_halt(LinkHalt how) {
    if (how == LinkHalt::hang_up) v_.may_drain = false;
    process_state(Event::stop);
}

void Lapm::lapm_timer() {
    for (LinkTimer* timer : {&v_.t_init, &v_.t401, &v_.t403, &v_.inactivity, &v_.test_timer, &v_.rx_data_timer}) {
        timer->tick();
    }
}

DataLinkStatus Lapm::lapm_bg(Duration drain_time) {
    for (LinePacket packet; link_.frames.take_received(packet);) lapm_rx_work(packet);
    if (!lapm_get_mnp_parms().empty()) return DataLinkStatus::mnp_answered;
    check_timers();

    if (v_.state == connected && !link_.data.deliver_data()) {
        end_with(TerminationCause::protocol_violation);
        process_state(Event::stop);
    }
    if (v_.state == connected) {
        transfer();
    } else {
        drain(drain_time);
    }
    return status();
}

// What came just before the end gets one chance of delivery in any case.
void Lapm::drain(Duration drain_time) {
    const bool just_ended = std::exchange(v_.may_drain, false);
    if (just_ended && drain_time > Duration{}) v_.rx_data_timer.start(drain_time);
    if ((just_ended || draining()) && !link_.data.deliver_data()) v_.rx_data_timer.stop();
}

DataLinkStatus Lapm::status() const {
    switch (v_.state) {
    case started:
    case setup: return DataLinkStatus::establishing;
    case connected: return v_.LAPMidle ? DataLinkStatus::idle : DataLinkStatus::lapm_up;
    case disconnecting: return DataLinkStatus::disconnecting;
    case down: break;
    }
    return draining() ? DataLinkStatus::disconnecting : DataLinkStatus::down;
}

// ---- Events.

void Lapm::lapm_rx_work(const LinePacket& packet) {
    link_.count_received(packet);
    if (packet.bad) return note_damaged_frame(packet);

    // An MNP link request is all header, and its first octet is the length of the rest.
    if (LAPMmnpreferred && xid_.originator && v_.state == setup && packet.octets[0] + 1 == packet.length) {
        v_.lapm_mnp_rcv_frame = packet;
        return;
    }
    const auto frame = verify_rcv_frame(packet);
    if (!frame) return;
    v_.t403.stop();  // the far end is alive; `supervise` starts it again
    const LapmControl control = frame->control;
    const bool activity =
        control == LapmControl::information || control == LapmControl::ui || control == LapmControl::test;
    if (activity && v_.state == connected) lapm_reset_inactivity_timer();

    const auto raise = [&](Event event) { process_state(event, *frame); };
    switch (frame->control) {
    case LapmControl::information: return raise(Event::information);
    case LapmControl::rr:
    case LapmControl::rnr:
    case LapmControl::rej: return raise(Event::supervisory);
    case LapmControl::srej: return raise(Event::srej);
    case LapmControl::sabme: return raise(Event::sabme);
    case LapmControl::ua: return raise(frame->final() ? Event::ua : Event::unexpected_ua);
    case LapmControl::dm: return raise(frame->final() ? Event::dm : Event::dm_unasked);
    case LapmControl::disc: return raise(Event::disc);
    case LapmControl::frmr: return raise(Event::frmr);
    case LapmControl::xid: return raise(frame->command ? Event::xid_command : Event::xid_response);
    case LapmControl::ui: return raise(frame->command ? Event::break_signal : Event::break_ack);
    case LapmControl::test: return raise(frame->command ? Event::test_command : Event::test_response);
    }
}

// Nothing for a frame that is dropped; all but those of an unknown kind are counted.
std::optional<LapmFrame> Lapm::verify_rcv_frame(const LinePacket& packet) {
    auto [check, frame] = parse_lapm_frame(packet.frame(), !xid_.originator);
    if (check == LapmFrameCheck::valid && frame.control == LapmControl::xid && !xid_first_group_fits(frame.information))
        check = LapmFrameCheck::long_frame;

    LinkStatistics& counts = link_.statistics;
    switch (check) {
    case LapmFrameCheck::valid: return frame;
    case LapmFrameCheck::unknown: break;
    case LapmFrameCheck::short_frame: ++counts.rcv_frame_short_count; break;
    case LapmFrameCheck::bad_address: ++counts.rcv_frame_bad_count; break;
    case LapmFrameCheck::long_frame: ++counts.rcv_frame_long_count; break;
    }
    return std::nullopt;
}

void Lapm::check_timers() {
    if (v_.t_init.take_expiry()) process_state(Event::t_init_expired);
    if (v_.t401.take_expiry()) process_state(Event::t401_expired);
    if (v_.t403.take_expiry()) process_state(Event::t403_expired);
    if (v_.test_timer.take_expiry()) v_.test_status = LapmTestStatus::timed_out;
    if (v_.inactivity.take_expiry() && v_.state == connected) {
        end_with(TerminationCause::inactivity);
        process_state(Event::stop);
    }
}

void Lapm::process_state(Event event, const LapmFrame& frame) {
    for (const LapmStateEntry& entry : transitions) {
        if (entry.state != v_.state || entry.event != event) continue;
        v_.state = entry.next;
        if (entry.handler) (this->*entry.handler)(frame);
        return;
    }
}

// ---- Timers.

Duration Lapm::t401() const { return v_.state == setup ? t401_in_setup : GetTimerValue(link_.rates, &TimerRow::t401); }

// The limit is a time, so the number of expiries follows from T401. False: it has been reached, and the link is down.
bool Lapm::inc_chk_n400() {
    if (!link_.line_usable) return true;
    ++link_.statistics.timeouts;
    link_.statistics.retransmissions = static_cast<u8>(++v_.n400_cnt);
    const i64 valueN400 = parameters_.retry_limit;
    const i64 expiries = std::max(valueN400 * 1_s / t401(), fewest_expiries);
    if (valueN400 == 0 || v_.n400_cnt < expiries) return true;
    process_state(Event::retry_limit);
    return false;
}

// T401 runs while an answer is owed, and T403 otherwise.
void Lapm::supervise() {
    const bool answer_owed =
        v_.LAPMpoll || v_.LAPMxid || v_.RMTbusy || v_.break_phase == BreakPhase::outstanding || lapm_get_ack_num() > 0;
    if (answer_owed) {
        v_.t403.stop();
        if (!v_.t401.running()) v_.t401.start(t401());
    } else {
        v_.t401.stop();
        v_.n400_cnt = 0;
        if (!v_.t403.running()) v_.t403.start(GetTimerValue(link_.rates, &TimerRow::t403));
    }
    link_.statistics.retransmissions = static_cast<u8>(v_.n400_cnt);
}

void Lapm::lapm_reset_inactivity_timer() {
    v_.inactivity.stop();
    if (parameters_.inactivity_limit != 0) v_.inactivity.start(parameters_.inactivity_limit * 1_s);
}

// ---- Sending.

// While a break of ours is outstanding only UI frames go; the rest wait for its acknowledgement. Of acknowledgements
// alike one is kept, since N(R) is filled in as the frame leaves. A link that is ending sends what ends it at once.
void Lapm::send(const LapmFrame& frame) {
    const LinePacket packet = build_lapm_frame(frame, xid_.originator);
    if (v_.state != connected) behind_break_.clear();
    if (v_.state != connected || v_.break_phase != BreakPhase::outstanding || frame.control == LapmControl::ui)
        return link_.frames.queue_control(packet);

    const auto same = [&](const LinePacket& held) { return std::ranges::equal(held.frame(), packet.frame()); };
    const bool readiness = frame.control == LapmControl::rr || frame.control == LapmControl::rnr;
    if (readiness && !behind_break_.empty() && same(behind_break_[behind_break_.size() - 1])) return;
    behind_break_.push(packet);
}

void Lapm::release_behind_break() {
    while (!behind_break_.empty()) link_.frames.queue_control(behind_break_.pop());
}

void Lapm::send_cmd(LapmControl control, bool poll, std::span<const u8> information) {
    send({.control = control, .command = true, .poll_final = poll, .information = information});
}

void Lapm::send_rsp(LapmControl control, bool final, std::span<const u8> information) {
    send({.control = control, .command = false, .poll_final = final, .information = information});
}

// ---- Establishment.

// The far end has no link, and wants one: this end sets up a new one as a caller would. Nothing of the old link may
// go out on it, as its numbers start from 0 again; but a receiver that the terminal has idled stays idle.
void Lapm::DOWN_START(const LapmFrame&) {
    link_.frames.drop_data();
    const bool idle = v_.LAPMidle;
    v_ = {};
    v_.state = setup;
    v_.LAPMidle = idle;
    seq_ = {};
    behind_break_.clear();
    send_xid();
}

void Lapm::begin_setup(const LapmFrame&) { send_xid(); }

void Lapm::send_xid() {
    v_.LAPMxid = true;
    send_cmd(LapmControl::xid, false, xid_.build_xid_command().frame());
    v_.t401.start(t401());
}

// At a low rate an XID lasts longer than T401; there is no point in queueing another behind it.
void Lapm::repeat_setup(const LapmFrame&) {
    v_.t401.start(t401());
    if (!inc_chk_n400() || link_.frames.sending()) return;
    v_.LAPMxid ? send_xid() : send_cmd(LapmControl::sabme, true);
}

bool Lapm::negotiate(const LapmFrame& xid) {
    if (!xid_.process_xid(xid.information, xid.command)) {
        process_state(Event::negotiation_failed);
        end_with(TerminationCause::negotiation_failed);
        return false;
    }
    link_.data.start_coders(xid_.compression());

    const LapmParameters& agreed = xid_.neg_parms;
    LinkStatistics& report = link_.statistics;
    report.block_size = agreed.n401_transmit;
    const u8 directions = agreed.v44.P0 | agreed.v42bis.P0;
    const bool v44 = xid_.v44_chosen && directions != 0;
    report.dictionary_size = v44 ? agreed.v44.P1R : agreed.v42bis.P1;
    const u8 first_code = raw(v44 ? LinkCompression::v42bis_both : LinkCompression::none);
    report.compression = LinkCompression{static_cast<u8>(first_code + directions)};
    return true;
}

void Lapm::answer_xid(const LapmFrame& frame) {
    if (negotiate(frame)) send_rsp(LapmControl::xid, false, xid_.build_xid_response().frame());
}

// An XID response that no command of ours asked for still says what the far end can do.
void Lapm::STRD_RXID(const LapmFrame& frame) {
    v_.LAPMxid = false;
    negotiate(frame);
}

void Lapm::take_xid_response(const LapmFrame& frame) {
    if (!std::exchange(v_.LAPMxid, false) || !negotiate(frame)) return;
    send_second_xid();
    send_cmd(LapmControl::sabme, true);
    v_.n400_cnt = 0;
    v_.t401.start(t401());
}

// Our command put V.44's values off and the answer gave the far end's: ours follow, at set-up as in a renegotiation,
// before anything else that the answer lets us send. Nothing answers them but an XID response, which is not waited for.
void Lapm::send_second_xid() {
    if (xid_.second_xid_due()) send_cmd(LapmControl::xid, false, xid_.build_second_xid().frame());
}

void Lapm::bring_up() {
    LAPMmnpreferred = false;  // a link set up again later is LAPM's
    v_.LAPMxid = false;
    v_.LAPMpoll = false;
    v_.may_drain = true;
    v_.n400_cnt = 0;
    v_.t401.stop();
    lapm_reset_inactivity_timer();
}

void Lapm::accept_sabme(const LapmFrame& frame) {
    bring_up();
    answer_ua(frame);
}

void Lapm::accept_ua(const LapmFrame&) { bring_up(); }

// The UA was lost, and the far end has begun to send.
void Lapm::assume_ua(const LapmFrame& frame) {
    bring_up();
    take_information(frame);
}

// Before any other frame it means that our UA was lost. Later it means that the far end has lost its place, and the
// link ends with no cause of its own: that of a SABME is for one that comes while the link is being released.
void Lapm::repeat_sabme(const LapmFrame& frame) {
    if (!v_.LAPM_rcvd_UP_frame) return answer_ua(frame);
    v_.state = down;
    answer_dm(frame);
}

// ---- Refusal and release.

void Lapm::answer_ua(const LapmFrame& frame) { send_rsp(LapmControl::ua, frame.poll()); }

void Lapm::answer_dm(const LapmFrame& frame) {
    if (frame.control == LapmControl::disc) end_with(TerminationCause::disconnect_received);
    send_rsp(LapmControl::dm, frame.poll());
}

// Before the link is set up, a poll for data, a reject or a wrong N(R) tells the far end that there is no link. The DM
// has F=1 whether or not it was polled, so that a far end that is setting up gives up at once.
void Lapm::DOWN_PDISC(const LapmFrame&) {
    end_with(TerminationCause::disconnect_received);
    send_rsp(LapmControl::dm, true);
}

void Lapm::refuse_before_setup(const LapmFrame& frame) {
    if (!verify_rcv_NR(frame)) return;
    const bool refused = frame.control == LapmControl::information || frame.control == LapmControl::rej;
    if (refused && frame.poll()) DOWN_PDISC(frame);
}

// An answerer that is told to stop before the link is up tells the caller so, with F=1 for the same reason.
void Lapm::STRD_STOP(const LapmFrame&) {
    if (!v_.LAPMxid) v_.t401.stop();
    v_.t403.stop();
    send_rsp(LapmControl::dm, true);
}

void Lapm::refuse_sabme(const LapmFrame& frame) {
    end_with(TerminationCause::sabme_received);
    answer_dm(frame);
}

// A DM with F=1 on a connected link ends it only when it answers a poll of the plain kind, sent while neither end is
// busy and no renegotiation is under way. Otherwise the far end has erred: the error is counted, and the link goes on
// polling until it has an answer or its retry time runs out.
void Lapm::take_dm(const LapmFrame& frame) {
    const bool plain_poll = v_.LAPMpoll && !v_.LAPMbusy && !v_.RMTbusy && !v_.renegotiating && !v_.renegotiation_poll;
    if (plain_poll) {
        v_.state = down;
    } else {
        count_error(frame);
    }
}

// While only the far end is busy a stray UA is let pass; in every other connected condition it is a protocol error.
void Lapm::count_ua_error(const LapmFrame& frame) {
    if (!v_.RMTbusy || v_.LAPMbusy || v_.LAPMpoll) count_error(frame);
}

// The link lingers, so that the UA gets out and a repeated DISC is answered.
void Lapm::accept_disc(const LapmFrame& frame) {
    end_with(TerminationCause::disconnect_received);
    link_.frames.drop_data();
    answer_ua(frame);
    v_.t401.start(GetTimerValue(link_.rates, &TimerRow::t401_releasing));
}

void Lapm::send_disc(const LapmFrame&) {
    link_.frames.drop_data();
    send_cmd(LapmControl::disc, true);
    v_.t401.start(t401());
}

// A link that never came up is given the set-up's T401 to answer the DISC.
void Lapm::stop_setting_up(const LapmFrame& frame) {
    send_disc(frame);
    v_.t401.start(t401_in_setup);
}

// Only numbered frames get this far: for a wrong N(R), or for an SREJ that was never agreed. The third octet is the
// N(S) of the next I frame that would have gone, which after going back, or with a frame asked for again, is behind
// V(S). The C/R bit of the fourth is its bit 0, below V(R), as in every modulo 128 FRMR.
void Lapm::frame_reject(const LapmFrame& frame) {
    constexpr u8 undefined_control = 0x01, invalid_nr = 0x08;
    end_with(TerminationCause::frame_reject);
    const LinePacket rejected = build_lapm_frame(frame, !xid_.originator);
    const bool undefined = frame.control == LapmControl::srej && !xid_.neg_parms.srej;
    const std::array FRMRfield{rejected.octets[1], rejected.octets[2], static_cast<u8>(next_ns_to_send() << 1),
                               static_cast<u8>(seq_.locVR << 1 | !frame.command),
                               undefined ? undefined_control : invalid_nr};
    send_rsp(LapmControl::frmr, false, FRMRfield);
    send_disc(frame);
    v_.t401.start(GetTimerValue(link_.rates, &TimerRow::t401_releasing));
}

void Lapm::give_up(const LapmFrame&) { end_with(TerminationCause::retransmission_limit); }

}  // namespace k41::controller
