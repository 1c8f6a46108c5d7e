/*
 * Runs callbacks after a delay, with time fed in from outside through TQ_service. Since the sorted
 * entries store differences, setting or removing one must correct the entry behind it, or all
 * later expiries would shift. The id in the caller's SysTimer is the only link back to an entry.
 */
#include "modem/controller/line/timer_queue.h"

#include <algorithm>

namespace k41::controller {

void TimerAction::operator()() const {
    if (plain_) plain_();
    if (with_value_) with_value_(value_);
}

void TimerQueue::TQ_init() {
    while (count_ > 0) remove(count_ - 1);
}

bool TimerQueue::TQ_set_timer(SysTimer* holder, u32 delay_ms, TimerAction action) {
    if (count_ == capacity) return false;
    // Id 0 means not running, so ids start at 1. At most 23 are taken at this point, so the search
    // ends.
    u8 id = 1;
    while (position_of(id) != count_) ++id;

    std::size_t position = 0;
    // With deltas 100 and 50, a delay of 120 passes the first entry, is stored as 20, and cuts the
    // 50 behind it to 30.
    for (; position < count_ && timers_[position].delta_ms <= delay_ms; ++position)
        delay_ms -= timers_[position].delta_ms;
    // Among timers that expire at the same moment, a new one goes behind the first of them.
    while (delay_ms == 0 && position > 1 && timers_[position - 1].delta_ms == 0) --position;
    if (position < count_) timers_[position].delta_ms -= delay_ms;

    std::copy_backward(timers_.begin() + position, timers_.begin() + count_, timers_.begin() + count_ + 1);
    timers_[position] = {id, delay_ms, holder, action};
    ++count_;
    if (holder) holder->id = id;
    return true;
}

void TimerQueue::TQ_cancel_timer(SysTimer& holder) {
    const std::size_t position = position_of(holder.id);
    if (position < count_) remove(position);
    holder.id = 0;
}

std::optional<u32> TimerQueue::TQ_timer_status(const SysTimer& holder) const {
    u32 left_ms = 0;
    for (std::size_t position = 0; position < count_; ++position) {
        left_ms += timers_[position].delta_ms;
        if (timers_[position].id == holder.id) return left_ms;
    }
    return std::nullopt;
}

void TimerQueue::TQ_service(u32 elapsed_ms) {
    // A zero-delay timer set between calls therefore waits for a call with time in it.
    if (elapsed_ms == 0) return;

    // Time moves on for all before any action runs, so a timer that an action sets starts from now.
    for (std::size_t position = 0; position < count_; ++position) {
        const u32 step = std::min(elapsed_ms, timers_[position].delta_ms);
        timers_[position].delta_ms -= step;
        elapsed_ms -= step;
    }
    while (count_ > 0 && timers_[0].delta_ms == 0) remove(0).action();
}

std::size_t TimerQueue::position_of(u8 id) const {
    return std::ranges::find(timers_.begin(), timers_.begin() + count_, id, &Timer::id) - timers_.begin();
}

TimerQueue::Timer TimerQueue::remove(std::size_t position) {
    const Timer timer = timers_[position];
    std::copy(timers_.begin() + position + 1, timers_.begin() + count_, timers_.begin() + position);
    // The follower inherits the removed delay and keeps its own expiry.
    if (position < --count_) timers_[position].delta_ms += timer.delta_ms;
    // Cleared before the action runs, so the action can set the same holder again.
    if (timer.holder) timer.holder->id = 0;
    return timer;
}

}  // namespace k41::controller
