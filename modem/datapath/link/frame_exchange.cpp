#include "modem/datapath/link/frame_exchange.h"

namespace k41::controller {
namespace {

// More than the fastest line takes between two controller passes.
constexpr int octets_in_hand = 96;

}  // namespace

void FrameExchange::queue_control(const LinePacket& frame) {
    const Guard guard(lock_);
    control_.push(frame);
}

void FrameExchange::queue_data(const LinePacket& frame) {
    const Guard guard(lock_);
    data_.push(frame);
}

bool FrameExchange::wants_data() const {
    const Guard guard(lock_);
    int octets = 0;
    for (int i = 0; i < data_.size(); ++i) octets += data_[i].length;
    return !data_.full() && octets < octets_in_hand;
}

void FrameExchange::drop_data() {
    const Guard guard(lock_);
    data_.clear();
}

void FrameExchange::drop_unsent() {
    const Guard guard(lock_);
    control_.clear();
    data_.clear();
}

void FrameExchange::reset() {
    drop_unsent();
    const Guard guard(lock_);
    received_.clear();
    sending_ = false;
}

bool FrameExchange::take_received(LinePacket& frame) {
    const Guard guard(lock_);
    if (received_.empty()) return false;
    frame = received_.pop();
    return true;
}

LinePacket* FrameExchange::next_to_send() {
    sending_ = control_waiting() || data_waiting();
    if (!sending_) return nullptr;
    leaving_ = control_waiting() ? control_.pop() : data_.pop();
    return &leaving_;
}

LinePacket* FrameExchange::frame_received() {
    received_.push(arriving_);
    arriving_.assign({});
    return &arriving_;
}

}  // namespace k41::controller
