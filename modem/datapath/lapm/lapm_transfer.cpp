// LAPM's information transfer (V.42 8.4).
#include <algorithm>
#include <bit>
#include <utility>

#include "modem/datapath/lapm/lapm.h"

namespace k41::controller {
namespace {

// Free receive frames. Both leave room for a window that is already on its way.
constexpr int busy_at = 8;
constexpr int ready_above = 15;

constexpr int numbered_header = 3;

}  // namespace

void Lapm::transfer() {
    renegotiate();
    check_delivery();
    send_data();

    // An I frame that is still to leave will carry the acknowledgement, but cannot say that we are busy.
    if (v_.acknowledgement_due && (v_.LAPMbusy || !link_.frames.data_waiting())) send_readiness(false, false);
    v_.acknowledgement_due = false;
    supervise();
}

// Control frames overtake data, so N(R) is filled in only as a frame leaves: the far end must never see it go back.
// An SREJ goes only for a frame that is still missing and not at the far edge of the receive window; one that has come
// since is behind V(R).
LinePacket* Lapm::lapm_tx() {
    while (LinePacket* packet = link_.frames.next_to_send()) {
        const LapmControl control{packet->octets[1]};
        u8& nr_octet = packet->octets[2];
        if (control == LapmControl::srej) {
            const int farthest = std::max(xid_.neg_parms.k_receive - 2, 0);
            if (lapm_distance(seq_.locVR, nr_octet >> 1) > farthest) continue;
        } else if (is_numbered(control)) {
            nr_octet = static_cast<u8>(seq_.locVR << 1 | (nr_octet & 1));
        }
        return packet;
    }
    return nullptr;
}

// ---- Sending.

void Lapm::send_data() {
    if (v_.LAPMpoll || v_.renegotiating || v_.RMTbusy || v_.break_phase == BreakPhase::outstanding) return;

    for (u8 ns = seq_.locVA; seq_.asked_for != 0 && ns != seq_.next_to_send; ns = lapm_next(ns)) {
        if (!(seq_.asked_for & slot_bit(ns))) continue;
        if (!link_.frames.wants_data()) return;
        link_.frames.queue_data(sent_[ns % slots]);
        seq_.asked_for &= ~slot_bit(ns);
    }

    while (link_.frames.wants_data() && (seq_.next_to_send != seq_.locVS || process_data())) {
        link_.frames.queue_data(sent_[seq_.next_to_send % slots]);
        seq_.next_to_send = lapm_next(seq_.next_to_send);
    }

    if (v_.break_phase == BreakPhase::behind_data && lapm_get_ack_num() == 0 && !link_.data.transmit_pending()) {
        send_break();
    }
}

u8 Lapm::next_ns_to_send() const {
    for (u8 ns = seq_.locVA; seq_.asked_for != 0 && ns != seq_.next_to_send; ns = lapm_next(ns)) {
        if (seq_.asked_for & slot_bit(ns)) return ns;
    }
    const bool window_open = lapm_distance(seq_.locVA, seq_.next_to_send) < xid_.neg_parms.k_transmit;
    return window_open ? seq_.next_to_send : seq_.locVS;
}

// Makes the next I frame, if the window has room and the terminal has something for it.
bool Lapm::process_data() {
    if (lapm_get_ack_num() >= xid_.neg_parms.k_transmit || !link_.data.transmit_pending()) return false;
    LinePacket& packet = sent_[seq_.locVS % slots];
    packet = build_lapm_frame({.command = true, .ns = seq_.locVS}, xid_.originator);
    link_.data.fill(packet, xid_.neg_parms.n401_transmit);
    if (packet.length == numbered_header) return false;

    seq_.locVS = lapm_next(seq_.locVS);
    ++link_.statistics.data_frames_sent;
    lapm_reset_inactivity_timer();
    return true;
}

// False: the frame is not to be acted on.
bool Lapm::verify_rcv_NR(const LapmFrame& frame) {
    // Until a destructive break is acknowledged there is no telling which numbering the far end is using.
    if (v_.break_phase == BreakPhase::outstanding && v_.break_type == BreakType::destructive) return false;
    if (lapm_distance(seq_.locVA, frame.nr) <= lapm_get_ack_num()) return true;
    process_state(Event::invalid_frame, frame);
    return false;
}

void Lapm::process_ack(u8 nr) {
    v_.LAPM_rcvd_UP_frame = true;
    if (nr == seq_.locVA) return;
    for (; seq_.locVA != nr; seq_.locVA = lapm_next(seq_.locVA)) {
        if (seq_.next_to_send == seq_.locVA) seq_.next_to_send = lapm_next(seq_.locVA);
        seq_.asked_for &= ~slot_bit(seq_.locVA);
    }
    v_.n400_cnt = 0;
    if (!v_.LAPMpoll && v_.break_phase != BreakPhase::outstanding) v_.t401.stop();
}

void Lapm::rexmit() {
    link_.frames.drop_data();
    v_.acknowledgement_due = true;  // a dropped frame may have been going to carry it
    seq_.next_to_send = seq_.locVA;
    seq_.asked_for = 0;
    v_.t401.stop();
}

void Lapm::take_supervisory(const LapmFrame& frame) {
    if (!verify_rcv_NR(frame)) return;
    process_ack(frame.nr);
    if (frame.control == LapmControl::rej) ++link_.statistics.errors;

    // An F=1 that no poll of ours asked for is an error; it acknowledges, and does nothing else.
    if (frame.final() && !v_.LAPMpoll) return count_error(frame);
    v_.RMTbusy = frame.control == LapmControl::rnr;

    const bool answers_poll = frame.final() && std::exchange(v_.LAPMpoll, false);
    if (answers_poll) v_.renegotiation_poll = false;
    // An answer alone is no progress: the retry count starts again only when something is acknowledged.
    if (v_.RMTbusy) v_.n400_cnt = 0;
    if (answers_poll || (frame.control == LapmControl::rej && !v_.LAPMpoll)) rexmit();
    if (frame.poll()) send_readiness(false, true);
}

// An SREJ acknowledges nothing. Only one that is acted on counts as an error; one that was never agreed is rejected.
void Lapm::take_srej(const LapmFrame& frame) {
    if (frame.command) ++link_.statistics.selective_rejects;
    if (!xid_.neg_parms.srej) return process_state(Event::invalid_frame, frame);
    if (!verify_rcv_NR(frame)) return;
    ++link_.statistics.errors;
    const bool was_sent = lapm_distance(seq_.locVA, frame.nr) < lapm_distance(seq_.locVA, seq_.next_to_send);
    if (was_sent) seq_.asked_for |= slot_bit(frame.nr);
}

// T401 has run out. While the line is retraining, what was queued the last time is still waiting. A break or an XID
// that is outstanding goes again, and unless a poll is out already, a poll behind it asks where the far end stands.
void Lapm::recover(const LapmFrame&) {
    if (!inc_chk_n400() || link_.frames.control_waiting()) return;
    const bool polled = v_.LAPMpoll;
    if (v_.break_phase == BreakPhase::outstanding) {
        send_break();
    } else if (v_.LAPMxid) {
        send_xid();
    } else {
        return send_poll();
    }
    if (!polled) send_poll();
}

void Lapm::send_poll(const LapmFrame&) {
    v_.LAPMpoll = true;
    send_readiness(true, true);
}

// ---- Receiving.

void Lapm::send_readiness(bool command, bool poll_final) {
    send({.control = v_.LAPMbusy ? LapmControl::rnr : LapmControl::rr, .command = command, .poll_final = poll_final});
    v_.acknowledgement_due = false;
}

// Enters and leaves the busy condition, and tells the far end: with a command of its own, or, when an I frame is being
// answered, with the response that acknowledges it.
void Lapm::check_delivery(bool answering) {
    const int free_frames = link_.data.free_frames() - std::popcount(seq_.held);
    const bool busy = v_.LAPMidle || v_.renegotiating || free_frames <= (v_.LAPMbusy ? ready_above : busy_at);
    if (busy == std::exchange(v_.LAPMbusy, busy)) return;

    if (busy && seq_.held != 0) {
        v_.LAPMrcv_IFRM_tossed = true;
        seq_.held = 0;
        seq_.Outstanding_SREJ_Que.clear();
    }
    // Frames were dropped while busy: a REJ asks for them. Only one may be out at a time, so while one is, the end of
    // the busy spell is told with an RR, as it must be told somehow.
    if (!busy && std::exchange(v_.LAPMrcv_IFRM_tossed, false) && !std::exchange(seq_.LAPMrej, true)) {
        seq_.last_rejected = 0;
        send_cmd(LapmControl::rej, false);
    } else if (answering) {
        v_.acknowledgement_due = true;
    } else {
        send_readiness(true, false);
    }
}

// The frame that leaves too little room is still taken: it makes us busy, and the acknowledgement that answers it is
// an RNR. Those that come while we are busy are dropped, and asked for again when we are ready.
void Lapm::take_information(const LapmFrame& frame) {
    if (!verify_rcv_NR(frame)) return;
    process_ack(frame.nr);
    ++link_.statistics.data_frames_received;
    const u8 ahead = lapm_distance(seq_.locVR, frame.ns);
    if (v_.LAPMbusy) {
        v_.LAPMrcv_IFRM_tossed = v_.acknowledgement_due = true;
    } else if (ahead == 0) {
        accept_in_sequence(frame);
    } else if (ahead <= xid_.neg_parms.k_receive) {
        ++link_.statistics.errors;
        // With selective reject agreed, a REJ that is out (after busy) is answered by the far end going back.
        if (!xid_.neg_parms.srej) {
            reject(frame.ns);
        } else if (!seq_.LAPMrej) {
            process_NS(frame);
            seq_.bad_frame_number.reset();
        }
    }
    check_delivery(true);
    if (frame.poll()) send_readiness(false, true);
}

void Lapm::accept_in_sequence(const LapmFrame& frame) {
    link_.data.accept(frame.information);
    seq_.locVR = lapm_next(seq_.locVR);
    seq_.LAPMrej = false;
    v_.acknowledgement_due = true;
    if (seq_.held == 0) return;

    for (; seq_.held & slot_bit(seq_.locVR); seq_.locVR = lapm_next(seq_.locVR)) {
        link_.data.accept(held_[seq_.locVR % slots].frame());
        seq_.held &= ~slot_bit(seq_.locVR);
    }
    send_readiness(true, true);  // the far end's window is probably shut
    note_arrival(frame.ns);
}

// One REJ for a gap; another only if the far end has gone back and the gap is still there.
void Lapm::reject(u8 ns) {
    const u8 ahead = lapm_distance(seq_.locVR, ns);
    const bool went_back = ahead <= std::exchange(seq_.last_rejected, ahead);
    if (!std::exchange(seq_.LAPMrej, true) || went_back) send_rsp(LapmControl::rej, false);
}

// Holds a frame that is ahead of a gap, and asks for each frame that the gap has grown by.
void Lapm::process_NS(const LapmFrame& frame) {
    if (seq_.held & slot_bit(frame.ns)) return;
    if (seq_.held == 0) seq_.next_unseen = seq_.locVR;
    held_[frame.ns % slots].assign(frame.information);
    seq_.held |= slot_bit(frame.ns);

    if (lapm_distance(seq_.locVR, frame.ns) < lapm_distance(seq_.locVR, seq_.next_unseen))
        return note_arrival(frame.ns);
    if (frame.ns == seq_.next_unseen && was_asked_for_and_damaged()) {
        send({.control = LapmControl::srej, .command = true, .nr = seq_.Outstanding_SREJ_Que.front()});
    }
    for (u8 missing = seq_.next_unseen; missing != frame.ns; missing = lapm_next(missing)) request_again(missing);
    seq_.next_unseen = lapm_next(frame.ns);
}

// A frame that was asked for came damaged: the request that is oldest is made again when the next frame comes whole.
bool Lapm::was_asked_for_and_damaged() const {
    const auto& asked = seq_.Outstanding_SREJ_Que;
    for (int i = 0; seq_.bad_frame_number && i < asked.size(); ++i) {
        if (asked[i] == *seq_.bad_frame_number) return true;
    }
    return false;
}

void Lapm::request_again(u8 ns) {
    seq_.Outstanding_SREJ_Que.push(ns);
    send({.control = LapmControl::srej, .command = true, .nr = ns});
}

// A frame that was asked for has come, so those asked for before it have been lost again.
void Lapm::note_arrival(u8 ns) {
    for (int count = seq_.Outstanding_SREJ_Que.size(); count > 0; --count) {
        const u8 requested = seq_.Outstanding_SREJ_Que.pop();
        if (requested == ns) return;
        request_again(requested);
    }
}

// The header of a damaged frame is usually whole, and may say which I frame it was.
void Lapm::note_damaged_frame(const LinePacket& packet) {
    if (packet.length < numbered_header || (packet.octets[1] & 1) != 0) return;
    seq_.bad_frame_number = packet.octets[1] >> 1;
}

}  // namespace k41::controller
