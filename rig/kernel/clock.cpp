#include "rig/kernel/clock.h"

#include <algorithm>

#include "rig/kernel/fault.h"

namespace rig {

void Clock::Alarm::set(Ticks time) {
    cancel();
    key_ = Key{std::max(time, clock_.now_), clock_.sequence_++};
    clock_.events_.emplace(*key_, this);
}

void Clock::Alarm::cancel() {
    if (key_) clock_.events_.erase(*key_);
    key_.reset();
}

bool Clock::run_next(Ticks end) {
    if (running_) kernel_fault("the clock was run from inside one of its own events");
    if (events_.empty() || events_.begin()->first.first > end) {
        now_ = end;
        return false;
    }
    now_ = events_.begin()->first.first;
    Alarm& alarm = *events_.begin()->second;
    alarm.cancel();
    running_ = true;
    alarm.action_();
    running_ = false;
    return true;
}

bool Clock::run_until(const std::function<bool()>& done, Duration limit) {
    const Ticks end = now_ + to_ticks(limit);
    while (!done()) {
        if (!run_next(end)) return done();
    }
    return true;
}

void Clock::run_for(Duration time) {
    const Ticks end = now_ + to_ticks(time);
    while (run_next(end)) {
    }
}

}  // namespace rig
