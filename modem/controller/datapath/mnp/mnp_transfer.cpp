// MNP's data phase.
#include <utility>

#include "modem/controller/datapath/mnp/mnp.h"

namespace k41::controller {
namespace {

// While a frame still waits for the line, the next one is built ahead only from this many characters: fewer wait,
// and go with what comes meanwhile in a fuller frame.
constexpr u16 build_ahead_characters = 150;

constexpr int smallest_frame = 8;
constexpr int largest_frame = 256;

// Of the receive queue, the part that credit is given for; the rest takes breaks, and frames from a careless far end.
constexpr int spare_frames = UserData::receive_frames - 19;

}  // namespace

void Mnp::mnp_rx_fg(const MnpFrame& frame) {
    // Until a destructive break is acknowledged there is no telling which numbering the far end is using.
    const bool in_step = v_.attention != BreakPhase::outstanding || v_.attention_type != BreakType::destructive;

    switch (frame.type) {
    case MnpType::lt:
        if (in_step) take_lt(frame);
        break;
    case MnpType::la:
        if (in_step) got_la_info(frame.first, *frame.second);
        break;
    case MnpType::lrr:
        ++link_.statistics.errors;
        if (in_step) seq_.peer_missing = frame.first;
        break;
    case MnpType::ln: take_ln(frame.first, BreakType{*frame.second}); break;
    case MnpType::lna:
        if (v_.attention != BreakPhase::outstanding || frame.first != v_.send_attn_sequence_no) break;
        v_.attention = BreakPhase::none;
        v_.attention_timer.stop();
        ++v_.send_attn_sequence_no;
        link_.data.release_hold();
        break;
    case MnpType::ld:
        link_.statistics.termination_cause = TerminationCause::disconnect_received;
        disconnect(Disconnect{frame.first}, Ending::far_end_left);
        break;
    case MnpType::lr: break;
    }
}

void Mnp::transmit_background() {
    if (v_.inactivity.take_expiry()) {
        link_.statistics.termination_cause = TerminationCause::inactivity;
        return disconnect(Disconnect::inactivity);
    }
    if (v_.attention_timer.take_expiry() && use_retry(v_.attention_retries)) send_ln();
    if (v_.attention == BreakPhase::outstanding) return;

    if (v_.timeout.take_expiry() && unacknowledged() > 0) {
        ++link_.statistics.timeouts;
        resend_oldest_lt();
    }
    if (v_.state == State::data_phase) send_acknowledgements();
    if (v_.state == State::data_phase) send_data();
}

// ---- Receiving.

// A frame is acknowledged when it is queued, not when the terminal takes it: a slow terminal then stops the far end by
// credit, instead of using up its retries.
void Mnp::take_lt(const MnpFrame& frame) {
    const i8 ahead = static_cast<i8>(frame.first - seq_.accepted - 1);
    if (ahead < 0 || link_.data.free_frames() <= seq_.held) return;

    if (ahead == 0) {
        link_.data.accept(frame.data);
        for (int i = 0; i < seq_.held; ++i) link_.data.accept(held_[i].frame());
        link_.statistics.data_frames_received += 1 + seq_.held;
        seq_.accepted += 1 + std::exchange(seq_.held, 0);
        seq_.gap_reported = false;
        v_.recovery.stop();
        v_.accepted_since_la = true;
        if (v_.offered_window > 0) --v_.offered_window;
        reset_inactivity_timer();
        return;
    }

    ++link_.statistics.errors;
    if (agreed_.selective_retransmit && ahead == seq_.held + 1 && seq_.held < slots) {
        if (seq_.held == 0) {
            seq_.recovery_retries = parameters_.retry_limit;
            send_lrr();
        }
        held_[seq_.held++].assign(frame.data);
    } else if (seq_.held == 0 && !std::exchange(seq_.gap_reported, true)) {
        v_.las_due = 2;  // the same LA twice asks for everything after it
    }
}

void Mnp::send_lrr() {
    send({MnpType::lrr, static_cast<u8>(seq_.accepted + 1)});
    v_.recovery.start(GetMNPTimerValue(Timer::recovery));
}

// Class 1 takes a frame only when the last has gone to the terminal; below level 2 the far end is offered one at a
// time.
u8 Mnp::la_window() const {
    if (v_.idle) return 0;
    if (agreed_.service_level < MnpLrFrame::windowed_level) return 1;
    if (agreed_.service_class == MnpClass::half_duplex) return link_.data.receive_pending() ? 0 : 1;
    return static_cast<u8>(std::clamp(link_.data.free_frames() - spare_frames, 0, +max_window));
}

// An LA goes when the far end has used up the credit of the last one, when the window timer runs out, or when it is
// due: at the start, after a resume, after a loss, or once this end has no data of its own to send.
void Mnp::send_acknowledgements() {
    if (v_.recovery.take_expiry() && use_retry(seq_.recovery_retries)) send_lrr();

    // While one frame is being asked for, a repeated LA would be taken to ask for all: the window timer waits.
    const bool refresh = seq_.held == 0 && v_.window.take_expiry();
    const bool closed =
        v_.offered_window == 0 && v_.last_la_window != 0 && agreed_.service_class != MnpClass::half_duplex;
    const bool nothing_to_send = seq_.sent == seq_.built && !link_.data.transmit_pending() && link_.frames.wants_data();
    if (refresh || closed || (v_.accepted_since_la && nothing_to_send)) v_.las_due = std::max(v_.las_due, 1);
    if (v_.las_due == 0 || link_.frames.control_waiting()) return;

    v_.last_la_window = v_.offered_window = la_window();
    v_.accepted_since_la = false;
    for (; v_.las_due > 0; --v_.las_due) send({MnpType::la, seq_.accepted, v_.last_la_window});
    v_.window.start(GetMNPTimerValue(Timer::window));
}

// ---- Sending.

void Mnp::got_la_info(u8 sequence, u8 credit) {
    const u8 newly_acknowledged = sequence - seq_.acknowledged;
    if (newly_acknowledged > unacknowledged()) return;
    const bool repeated = newly_acknowledged == 0 && credit == v_.peer_credit && seq_.la_may_repeat;
    v_.peer_credit = credit;

    if (repeated && credit > 0 && seq_.sent != seq_.acknowledged) {
        seq_.la_may_repeat = false;
        set_frame_size(v_.dynamic_txmax - v_.dynamic_txmax / 2);  // an odd size keeps its larger half
        return resend_oldest_lt();
    }

    if (newly_acknowledged > 0) {
        if (static_cast<u8>(seq_.sent - seq_.acknowledged) < newly_acknowledged) seq_.sent = sequence;
        seq_.acknowledged = sequence;
        v_.retries_left = parameters_.retry_limit;
        v_.timeout.start(GetMNPTimerValue(Timer::transfer));
        link_.statistics.retransmissions = 0;
    }
    // Any LA but a repetition shows the line working: frames may grow again.
    if (!repeated) set_frame_size(v_.dynamic_txmax + v_.dynamic_txmax / 4);
    seq_.la_may_repeat = unacknowledged() > 0;
}

void Mnp::set_frame_size(int size) {
    const int most =
        std::min<int>(parameters_.max_data_size, agreed_.long_frames ? largest_frame : mnp_short_frame_size);
    v_.dynamic_txmax = static_cast<u16>(std::max(std::min(size, most), smallest_frame));
    link_.statistics.block_size = v_.dynamic_txmax;
}

void Mnp::resend_oldest_lt() {
    if (std::exchange(seq_.sent_since_going_back, false) && !use_retry(v_.retries_left)) return;
    ++link_.statistics.retransmissions;
    link_.frames.drop_data();
    seq_.sent = seq_.acknowledged;
    seq_.peer_missing.reset();
}

void Mnp::send_data() {
    const auto in_flight = [this] { return static_cast<u8>(seq_.sent - seq_.acknowledged); };

    if (seq_.peer_missing && link_.frames.wants_data()) {
        const u8 sequence = *std::exchange(seq_.peer_missing, std::nullopt);
        if (static_cast<u8>(sequence - seq_.acknowledged - 1) < in_flight()) send_lt(sequence);
    }

    const int window = std::min<int>(v_.peer_credit, slots - 1);
    const auto may_build = [this] {
        return !link_.frames.data_waiting() || link_.data.available() >= build_ahead_characters;
    };
    while (in_flight() < window && link_.frames.wants_data() &&
           (seq_.sent != seq_.built || (may_build() && build_lt()))) {
        send_lt(++seq_.sent);
    }

    if (v_.attention == BreakPhase::behind_data && unacknowledged() == 0 && !link_.data.transmit_pending()) send_ln();
}

bool Mnp::build_lt() {
    if (!link_.data.transmit_pending()) return false;
    const u8 sequence = seq_.built + 1;
    LinePacket& packet = transmit_buffer_[sequence % slots];
    packet = build_mnp_frame({MnpType::lt, sequence}, agreed_.optimised);
    const u16 header = packet.length;
    link_.data.fill(packet, v_.dynamic_txmax);
    if (packet.length == header) return false;

    seq_.built = sequence;
    ++link_.statistics.data_frames_sent;
    reset_inactivity_timer();
    return true;
}

void Mnp::send_lt(u8 sequence) {
    link_.frames.queue_data(transmit_buffer_[sequence % slots]);
    seq_.sent_since_going_back = true;
    v_.timeout.start(GetMNPTimerValue(Timer::transfer));
}

// ---- Breaks.

bool Mnp::mnp_tbrk(u16 characters_before) {
    if (v_.state != State::data_phase || agreed_.service_level < MnpLrFrame::windowed_level ||
        v_.attention != BreakPhase::none)
        return false;
    reset_inactivity_timer();
    v_.attention_type = parameters_.break_type;
    v_.attention_retries = parameters_.retry_limit;
    return start_break(
        v_.attention_type, v_.attention, link_.data, characters_before, [this] { discard_all(); },
        [this] { send_ln(); });
}

void Mnp::send_ln() {
    send({MnpType::ln, v_.send_attn_sequence_no, raw(v_.attention_type)});
    v_.attention = BreakPhase::outstanding;
    v_.attention_timer.start(GetMNPTimerValue(Timer::attention));
}

void Mnp::take_ln(u8 sequence, BreakType type) {
    if (sequence != v_.ln_receive_sequence) {
        if (type == BreakType::destructive) discard_all();
        if (type == BreakType::ignored) {
            // acknowledged, and nothing more
        } else if (type < BreakType::in_sequence) {
            link_.terminal.deliver_break(type, 0);
        } else if (link_.data.free_frames() > seq_.held) {
            link_.data.accept_break(0);
        } else {
            return;  // it will be repeated
        }
        v_.ln_receive_sequence = sequence;
    }
    send({MnpType::lna, sequence});
}

// Numbering and compression start again from nothing.
void Mnp::discard_all() {
    link_.frames.drop_unsent();
    link_.data.discard_all();
    seq_ = {};
    v_.recovery.stop();
    v_.las_due = 1;
    if (v_.attention == BreakPhase::behind_data) link_.data.hold_after(0);
}

}  // namespace k41::controller
