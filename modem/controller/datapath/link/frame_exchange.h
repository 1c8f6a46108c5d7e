// Where an error-control protocol, which runs in the controller pass, meets the line service, which may interrupt it.
// Frames are copied across, so neither side ever has to ask whether the other has finished with a buffer.
#pragma once

#include "modem/common/ring.h"
#include "modem/controller/datapath/ports/line_packet.h"
#include "modem/services/locks.h"

namespace k41::controller {

class FrameExchange {
public:
    // For an owner that runs both sides in one context.
    static constexpr NamedLock no_lock{[] {}, [] {}};

    constexpr explicit FrameExchange(NamedLock keep_line_out) : lock_(keep_line_out) {}

    // ---- The protocol's side. Control frames overtake data; one that finds no room is lost, as on the line.
    void queue_control(const LinePacket& frame);
    // Ahead of the control frames that wait; those that `hold` takes back (it answers true) leave the queue.
    template <class Hold>
    void queue_control_first(const LinePacket& frame, Hold hold);
    void queue_data(const LinePacket& frame);

    // Data is queued only just in time, so that frames are as full as they can be and a retransmission does not wait.
    bool wants_data() const;
    bool data_waiting() const { return !data_.empty(); }
    bool control_waiting() const { return !control_.empty(); }
    bool sending() const { return sending_ || data_waiting() || control_waiting(); }

    void drop_data();
    void drop_unsent();
    void reset();

    bool take_received(LinePacket& frame);

    // ---- The line's side.
    LinePacket* next_to_send();  // valid until the next call; null when there is none
    LinePacket* receive_buffer() { return &arriving_; }
    LinePacket* frame_received();  // the receive buffer again

private:
    NamedLock lock_;
    Ring<LinePacket, 20> control_;
    Ring<LinePacket, 4> data_;
    Ring<LinePacket, 20> received_;
    LinePacket leaving_;
    LinePacket arriving_;
    bool sending_ = false;
};

template <class Hold>
void FrameExchange::queue_control_first(const LinePacket& frame, Hold hold) {
    const Guard guard(lock_);
    const Ring<LinePacket, 20> waiting = control_;
    control_.clear();
    control_.push(frame);
    for (int i = 0; i < waiting.size(); ++i) {
        if (!hold(waiting[i])) control_.push(waiting[i]);
    }
}

}  // namespace k41::controller
