// MNP error control, classes 2 to 4, with class 5 compression (V.42 Annex A).
//
// mnp.cpp sets the link up and takes it down; mnp_transfer.cpp is the data phase. The receiver grants credit; a lost
// frame is recovered by a repeated acknowledgement, a time-out, or a request for that one frame.
#pragma once

#include "modem/controller/datapath/link/data_link.h"
#include "modem/controller/datapath/mnp/mnp_frame.h"

namespace k41::controller {

class Mnp {
public:
    constexpr explicit Mnp(DataLink& link) : link_(link) {}

    void mnp_init(const DataLinkParameters& parameters);
    void mnp_reconfigure(const DataLinkParameters& parameters);
    void mnp_start(LinkStart how);
    void mnp_idle();
    void mnp_halt(LinkHalt how);
    void mnp_reset() { v_ = {}; }

    // Once per pass. `buffered_up` means that MNP has ended and the call may go on without it.
    DataLinkStatus mnp_bg();
    void mnp_timer();  // every 100 ms

    bool mnp_tbrk(u16 characters_before);  // true: destructive

    // The owner acts on these after each pass.
    bool peer_has_answered() const { return v_.peer_has_answered; }
    bool wants_hdlc() const { return v_.wants_hdlc; }

    bool optimised() const { return agreed_.optimised; }
    unsigned unacknowledged() const { return static_cast<u8>(seq_.built - seq_.acknowledged); }

private:
    enum class State : u8 {
        halted,
        pausing_before_lr,
        awaiting_answer_lr,
        awaiting_lr,
        awaiting_la,
        finishing_setup,  // the last start-stop frame is leaving
        settling,         // the far end is changing its framing
        data_phase,
        first_ld,
        second_ld,
        ending,
        buffering,
    };

    enum class Disconnect : u8 { none = 0, refused = 1, retries = 4, inactivity = 5, unexpected = 254, user = 255 };
    enum class Ending : u8 { ours, far_end_left };
    enum class Timer : u8 { link_request, transfer, recovery, window, attention };

    static constexpr int slots = 16;
    static constexpr u8 max_window = 8;

    // ---- mnp.cpp
    void receive(const LinePacket& packet);
    void receive_in_setup(const MnpFrame& frame, std::span<const u8> octets);
    bool negotiate_parameters(std::span<const u8> lr);
    void step();
    void send_lr();
    void send_las();
    bool pump_passes_data();
    bool framing_in_doubt();
    void enter_data_phase();
    void disconnect(Disconnect code, Ending why = Ending::ours);
    void send_ld();
    bool delivering_the_rest() const;
    bool line_quiet_for(Duration time);
    void enter(State state);
    DataLinkStatus status() const;
    void send(const MnpFrame& frame);
    Duration GetMNPTimerValue(Timer timer) const;
    bool use_retry(u8& retries_left);
    void reset_inactivity_timer();

    // ---- mnp_transfer.cpp
    void mnp_rx_fg(const MnpFrame& frame);
    void take_lt(const MnpFrame& frame);
    void got_la_info(u8 sequence, u8 credit);
    void take_ln(u8 sequence, BreakType type);
    void transmit_background();
    void send_acknowledgements();
    void send_data();
    bool build_lt();
    void send_lt(u8 sequence);
    void resend_oldest_lt();
    void send_ln();
    void send_lrr();
    void discard_all();
    void set_frame_size(int size);
    u8 la_window() const;

    struct Variables {
        State state = State::halted;
        Disconnect disconnect_code = Disconnect::none;
        bool buffering_allowed = false;
        bool idle = false;
        bool peer_has_answered = false;
        bool wants_hdlc = false;
        bool las_again = false;             // the pump stopped passing data soon after the caller's LAs
        bool relinking = false;             // back in set-up for them from the data phase
        bool heard_in_new_framing = false;  // a frame other than an LR since the framing changed
        bool terminal_had_room = false;     // before this pass's delivery
        u8 retries_left = 0;
        LinkTimer delay, timeout, recovery, window, attention_timer, inactivity;

        u16 dynamic_txmax = 0;  // grows with each acknowledgement, and halves with each loss
        u8 peer_credit = 0;
        u8 last_la_window = 0;
        u8 offered_window = 0;  // what is left of that credit
        bool accepted_since_la = false;
        int las_due = 0;

        BreakPhase attention = BreakPhase::none;
        BreakType attention_type = BreakType::ignored;
        u8 attention_retries = 0;
        u8 send_attn_sequence_no = 0;
        u8 ln_receive_sequence = 255;
    };

    // Each number is that of the last frame so treated. All start again at a destructive break.
    struct Sequencing {
        u8 built = 0;
        u8 sent = 0;
        u8 acknowledged = 0;
        bool la_may_repeat = false;  // the same LA again would mean a loss
        bool sent_since_going_back = false;
        std::optional<u8> peer_missing;

        u8 accepted = 0;
        u8 held = 0;  // how many frames wait behind the one that is missing
        u8 recovery_retries = 0;
        bool gap_reported = false;
    };

    DataLink& link_;
    DataLinkParameters parameters_;
    MnpLrFrame agreed_;
    Variables v_;
    Sequencing seq_;
    std::array<LinePacket, slots> transmit_buffer_{};
    std::array<LinePacket, slots> held_{};
};

}  // namespace k41::controller
