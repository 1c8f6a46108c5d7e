// LAPM, the error-correcting procedure of V.42 (clause 8).
//
// lapm.cpp has the state machine, the timers and the operations; lapm_transfer.cpp has information transfer with its
// three kinds of recovery (reject, selective reject, poll); lapm_signals.cpp has breaks, tests and renegotiation.
// A connected link is one state with three independent conditions: a poll is out, we are busy, the far end is busy.
#pragma once

#include "modem/controller/datapath/lapm/xid.h"
#include "modem/controller/datapath/link/data_link.h"

namespace k41::controller {

enum class LapmState : u8 { down, started, setup, disconnecting, connected };
enum class LapmTestStatus : u8 { none, running, echoed, differs, timed_out, unavailable };

class Lapm {
public:
    constexpr explicit Lapm(DataLink& link) : link_(link) {}

    void lapm_init(const DataLinkParameters& parameters, const V44ParameterSet& v44);
    void lapm_reconfigure(const DataLinkParameters& parameters);
    void lapm_start(LinkStart how);
    void lapm_idle();
    void lapm_halt(LinkHalt how);
    void lapm_reset();

    // Once per pass. `drain_time`: for how long after the link's end the terminal is still offered what was received.
    DataLinkStatus lapm_bg(Duration drain_time = {});
    void lapm_timer();  // every 100 ms

    bool lapm_tx_break(u8 length, u16 characters_before);  // true: destructive
    // Exchanges XIDs again, as soon as the link is quiet, so that reconfigured sizes and options take effect.
    void lapm_renegotiate() { v_.LAPMreconfigure = true; }

    // The frame that made `lapm_bg` report `mnp_answered`; empty before.
    std::span<const u8> lapm_get_mnp_parms() const { return v_.lapm_mnp_rcv_frame.frame(); }

    void lapm_test(std::span<const u8> data);
    LapmTestStatus lapm_test_status() const { return v_.test_status; }

    // The line service's two hooks.
    LinePacket* lapm_tx();
    LinePacket* lapm_rx() { return link_.frames.frame_received(); }

    LapmState state() const { return v_.state; }
    const LapmParameters& neg_parms() const { return xid_.neg_parms; }
    unsigned lapm_get_ack_num() const { return lapm_distance(seq_.locVA, seq_.locVS); }
    bool draining() const {
        return v_.rx_data_timer.running() && (link_.data.receive_pending() || link_.terminal.delivering());
    }

private:
    enum class Event : u8 {
        sabme,
        ua,
        unexpected_ua,
        dm,          // F=1: an answer
        dm_unasked,  // F=0: the far end is down, and asks us to set the link up
        disc,
        frmr,
        information,
        supervisory,
        srej,
        xid_command,
        xid_response,
        break_signal,
        break_ack,
        test_command,
        test_response,
        invalid_frame,
        t_init_expired,
        t401_expired,
        t403_expired,
        retry_limit,
        negotiation_failed,
        stop,
    };

    struct LapmStateEntry;
    static const LapmStateEntry transitions[];

    // Frames are kept under their sequence number modulo this, which no window reaches.
    static constexpr int slots = lapm_max_window + 1;

    // ---- lapm.cpp
    void lapm_rx_work(const LinePacket& packet);
    std::optional<LapmFrame> verify_rcv_frame(const LinePacket& packet);
    void process_state(Event event, const LapmFrame& frame = {});
    void check_timers();
    void drain(Duration drain_time);
    DataLinkStatus status() const;
    void send(const LapmFrame& frame);
    void release_behind_break();
    void send_cmd(LapmControl control, bool poll, std::span<const u8> information = {});
    void send_rsp(LapmControl control, bool final, std::span<const u8> information = {});
    bool negotiate(const LapmFrame& xid);
    bool inc_chk_n400();
    Duration t401() const;
    void lapm_reset_inactivity_timer();
    void end_with(TerminationCause cause) { link_.statistics.termination_cause = cause; }
    void bring_up();

    void DOWN_START(const LapmFrame&);
    void DOWN_PDISC(const LapmFrame&);
    void STRD_STOP(const LapmFrame&);
    void STRD_RXID(const LapmFrame& frame);
    void refuse_before_setup(const LapmFrame& frame);
    void begin_setup(const LapmFrame&);
    void repeat_setup(const LapmFrame&);
    void answer_xid(const LapmFrame& frame);
    void take_xid_response(const LapmFrame& frame);
    void accept_sabme(const LapmFrame& frame);
    void accept_ua(const LapmFrame&);
    void assume_ua(const LapmFrame& frame);
    void answer_ua(const LapmFrame& frame);
    void answer_dm(const LapmFrame& frame);
    void refuse_sabme(const LapmFrame& frame);
    void repeat_sabme(const LapmFrame& frame);
    void accept_disc(const LapmFrame& frame);
    void take_dm(const LapmFrame& frame);
    void send_disc(const LapmFrame&);
    void stop_setting_up(const LapmFrame& frame);
    void frame_reject(const LapmFrame& frame);
    void give_up(const LapmFrame&);
    void count_error(const LapmFrame&) { ++link_.statistics.errors; }
    void count_ua_error(const LapmFrame& frame);

    // ---- lapm_transfer.cpp
    void take_information(const LapmFrame& frame);
    void take_supervisory(const LapmFrame& frame);
    void take_srej(const LapmFrame& frame);
    void recover(const LapmFrame&);
    void send_poll(const LapmFrame& = {});
    bool verify_rcv_NR(const LapmFrame& frame);
    void process_ack(u8 nr);
    void rexmit();
    u8 next_ns_to_send() const;
    void accept_in_sequence(const LapmFrame& frame);
    void reject(u8 ns);
    void process_NS(const LapmFrame& frame);
    void request_again(u8 ns);
    void note_arrival(u8 ns);
    void note_damaged_frame(const LinePacket& packet);
    bool was_asked_for_and_damaged() const;
    void check_delivery(bool answering = false);
    void send_readiness(bool command, bool poll_final);
    void transfer();
    void send_data();
    bool process_data();
    void supervise();

    // ---- lapm_signals.cpp
    void take_break(const LapmFrame& frame);
    void take_break_ack(const LapmFrame& frame);
    void send_break();
    void destructive_break();
    void discard_data();
    void restart_numbering();
    void echo_test(const LapmFrame& frame);
    void check_test(const LapmFrame& frame);
    void renegotiate();
    void send_xid();
    void send_second_xid();
    void end_renegotiation(const LapmFrame& frame);

    // What starts afresh with each link.
    struct Variables {
        LapmState state = LapmState::down;
        bool LAPMxid = false;             // an XID command is outstanding
        bool LAPMpoll = false;            // and a poll
        bool LAPMreconfigure = false;     // a renegotiation is wanted
        bool renegotiating = false;       // and has begun: the receiver is held busy
        bool renegotiation_poll = false;  // the poll that ends it, once the XIDs are exchanged, is out
        bool LAPMbusy = false;
        bool RMTbusy = false;
        bool LAPMidle = false;
        bool LAPM_rcvd_UP_frame = false;  // the far end has shown that it is connected
        bool LAPMrcv_IFRM_tossed = false;
        bool acknowledgement_due = false;
        bool may_drain = false;
        int n400_cnt = 0;
        LinkTimer t_init, t401, t403, inactivity, test_timer, rx_data_timer;

        BreakPhase break_phase = BreakPhase::none;
        BreakType break_type = BreakType::ignored;
        u8 break_length = 0;
        u8 locVSB = 0;  // the sequence bit of the next break to be sent, or being sent
        u8 rmtVRB = 0;  // and of the next to be received
        LapmTestStatus test_status = LapmTestStatus::none;
        LinePacket lapm_mnp_rcv_frame;
    };

    // And with each destructive break.
    struct Sequencing {
        u8 locVS = 0;         // of the next new frame
        u8 locVA = 0;         // of the oldest that is unacknowledged
        u8 next_to_send = 0;  // behind V(S) after going back
        u16 asked_for = 0;    // by slot: selectively rejected

        u8 locVR = 0;
        u16 held = 0;                          // by slot: received ahead of a gap
        u8 next_unseen = 0;                    // one past the newest frame held
        Ring<u8, slots> Outstanding_SREJ_Que;  // in the order asked, which is the order in which they will come
        bool LAPMrej = false;
        u8 last_rejected = 0;                // how far ahead of V(R) the last frame was
        std::optional<u8> bad_frame_number;  // N(S) of the last I frame that came damaged
    };

    static constexpr u16 slot_bit(u8 number) { return static_cast<u16>(1 << number % slots); }

    DataLink& link_;
    DataLinkParameters parameters_;
    bool LAPMmnpreferred = false;  // until the link is first up, a far end that answers with MNP is followed
    XidNegotiation xid_;
    Variables v_;
    Sequencing seq_;
    std::array<LinePacket, slots> sent_{};
    std::array<LinePacket, slots> held_{};
    Ring<LinePacket, 8> behind_break_;  // what waits for the acknowledgement of our break
    LinePacket test_data_;
};

}  // namespace k41::controller
