// What LAPM carries besides data: breaks (V.42 8.13), loopback tests (8.11) and renegotiation (8.10).
#include <bit>
#include <utility>

#include "modem/controller/datapath/lapm/lapm.h"

namespace k41::controller {

bool Lapm::lapm_tx_break(u8 length, u16 characters_before) {
    if (v_.state != LapmState::connected || v_.break_phase != BreakPhase::none) return false;
    v_.break_type = parameters_.break_type;
    v_.break_length = length;
    // A destructive break drops what waits for the line at once, so that none of it follows the break. What has come
    // from the far end is still delivered until the acknowledgement, which discards the rest: the far end discards
    // at the break, and the numbering is ours until then.
    return start_break(
        v_.break_type, v_.break_phase, link_.data, characters_before,
        [this] {
            link_.frames.drop_data();
            link_.data.discard_outgoing();
        },
        [this] { send_break(); });
}

void Lapm::send_break() {
    const u8 options = (v_.break_type == BreakType::destructive ? lapm_break::discard_data : 0) |
                       (v_.break_type != BreakType::in_sequence ? lapm_break::ahead_of_data : 0);
    const std::array<u8, 3> signal{static_cast<u8>(lapm_break::signal | v_.locVSB), options, v_.break_length};
    const LinePacket packet = build_lapm_frame({.control = LapmControl::ui,
                                                .command = true,
                                                .information = std::span(signal).first(v_.break_length != 0 ? 3 : 2)},
                                               xid_.originator);
    // One that is ahead of data is ahead of the control frames that wait too, and as it is outstanding from now on,
    // all but UI frames among them wait for its acknowledgement.
    if (v_.break_type == BreakType::in_sequence) {
        link_.frames.queue_control(packet);
    } else {
        link_.frames.queue_control_first(packet, [this](const LinePacket& waiting) {
            constexpr u8 poll_final = 0x10;
            if ((waiting.octets[1] & ~poll_final) == raw(LapmControl::ui)) return false;
            behind_break_.push(waiting);
            return true;
        });
    }
    v_.break_phase = BreakPhase::outstanding;
    v_.t401.stop();
    lapm_reset_inactivity_timer();
}

// The acknowledgement carries the sequence bit of the next break that the far end expects.
void Lapm::take_break_ack(const LapmFrame& frame) {
    const u8 next = v_.locVSB ^ lapm_break::sequence_bit;
    if (v_.break_phase != BreakPhase::outstanding || frame.information[0] != (lapm_break::acknowledgement | next))
        return;
    v_.locVSB = next;
    if (v_.break_type == BreakType::destructive) restart_numbering();
    v_.break_phase = BreakPhase::none;
    v_.n400_cnt = 0;
    v_.t401.stop();
    link_.data.release_hold();
    release_behind_break();
}

void Lapm::take_break(const LapmFrame& frame) {
    const u8 sequence = frame.information[0] & lapm_break::sequence_bit;
    if (frame.information[0] != (lapm_break::signal | sequence)) return;

    if (sequence == v_.rmtVRB) {
        const u8 options = frame.information[1];
        const u8 length = frame.information.size() > 2 ? frame.information[2] : 0;
        const bool destructive = options & lapm_break::discard_data;
        if (destructive) destructive_break();

        if (options & lapm_break::ahead_of_data) {
            link_.terminal.deliver_break(destructive ? BreakType::destructive : BreakType::expedited, length);
        } else if (link_.data.free_frames() > std::popcount(seq_.held)) {
            link_.data.accept_break(length);  // leaving room for the frames held ahead of a gap
        } else {
            return;  // no room: it will be repeated
        }
        v_.rmtVRB ^= lapm_break::sequence_bit;
    }
    send_rsp(LapmControl::ui, frame.poll(), std::array{static_cast<u8>(lapm_break::acknowledgement | v_.rmtVRB)});
}

// The far end's destructive break: nothing of ours that waits goes any more, and both ends start again from 0.
void Lapm::destructive_break() {
    link_.frames.drop_unsent();
    behind_break_.clear();
    v_.LAPMpoll = v_.renegotiation_poll = false;
    restart_numbering();
    if (v_.break_phase == BreakPhase::behind_data) link_.data.hold_after(0);
}

// What is still to be sent or delivered is dropped; control frames are not, as they have no data.
void Lapm::discard_data() {
    link_.frames.drop_data();
    link_.data.discard_all();
}

// At the far end's destructive break, or at the acknowledgement of ours: both ends start again from 0. Frames that
// waited for the acknowledgement go with the new numbers, as N(R) is filled in when a frame leaves.
void Lapm::restart_numbering() {
    discard_data();
    seq_ = {};
    v_.LAPMrcv_IFRM_tossed = v_.acknowledgement_due = false;
}

void Lapm::lapm_test(std::span<const u8> data) {
    if (v_.test_status == LapmTestStatus::running) return;
    v_.test_status = LapmTestStatus::unavailable;
    if (v_.state != LapmState::connected || !xid_.neg_parms.test) return;

    test_data_.assign(data.first(std::min<std::size_t>(data.size(), lapm_max_information)));
    send_cmd(LapmControl::test, false, test_data_.frame());
    v_.test_status = LapmTestStatus::running;
    v_.test_timer.start(t401());
}

void Lapm::echo_test(const LapmFrame& frame) {
    if (!xid_.neg_parms.test) return;
    send_rsp(LapmControl::test, false, frame.information);
}

void Lapm::check_test(const LapmFrame& frame) {
    if (v_.test_status != LapmTestStatus::running) return;
    v_.test_timer.stop();
    const bool same = std::ranges::equal(frame.information, test_data_.frame());
    v_.test_status = same ? LapmTestStatus::echoed : LapmTestStatus::differs;
}

// An XID starts the compressors afresh, so no data may be under way: the far end is stopped with a busy poll first, and
// if it turns out to have been sending, the attempt is put off.
void Lapm::renegotiate() {
    if (!v_.LAPMreconfigure || v_.LAPMpoll || v_.LAPMxid) return;
    if (v_.renegotiating) {
        v_.renegotiating = !v_.LAPMrcv_IFRM_tossed;
        if (v_.renegotiating) {
            v_.n400_cnt = 0;
            send_xid();
        }
        return;
    }

    const bool sending = lapm_get_ack_num() > 0 || link_.data.transmit_pending() || v_.break_phase != BreakPhase::none;
    const bool receiving = v_.acknowledgement_due || seq_.LAPMrej || seq_.held != 0 || link_.data.receive_pending();
    if (sending || receiving || v_.LAPMbusy || v_.RMTbusy) return;
    v_.renegotiating = v_.LAPMbusy = true;
    send_poll();
}

void Lapm::end_renegotiation(const LapmFrame& frame) {
    if (!std::exchange(v_.LAPMxid, false) || !negotiate(frame)) return;
    send_second_xid();
    v_.LAPMreconfigure = v_.renegotiating = v_.LAPMbusy = false;
    v_.n400_cnt = 0;
    v_.t401.stop();
    send_poll();
    v_.renegotiation_poll = true;
}

}  // namespace k41::controller
