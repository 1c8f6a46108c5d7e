/*
 * Runs alarms in order of time from a binary heap, and moves the time straight from one event to
 * the next. Each alarm remembers its slot in the heap, so it can be withdrawn without a search;
 * place() keeps slot and heap in step, and so every move goes through it. run_until() and
 * run_for() both advance through run_next(), which must not be entered again from an event's
 * action.
 */
#include "rig/kernel/clock.h"

#include <algorithm>

#include "rig/kernel/fault.h"

namespace rig {

void Clock::Alarm::set(Ticks time) {
    cancel();
    // A time already past becomes now, so the clock never runs backwards. The sequence number
    // makes every key unique.
    key_ = Key{std::max(time, clock_.now_), clock_.sequence_++};
    clock_.add(*this);
}

void Clock::Alarm::cancel() {
    if (key_) clock_.remove(*this);
    key_.reset();
}

void Clock::place(std::size_t slot, Event event) {
    event.alarm->slot_ = slot;
    events_[slot] = event;
}

void Clock::rise(std::size_t slot, Event event) {
    while (slot > 0) {
        const std::size_t parent = (slot - 1) / 2;
        if (events_[parent].key < event.key) break;
        place(slot, events_[parent]);
        slot = parent;
    }
    place(slot, event);
}

void Clock::sink(std::size_t slot, Event event) {
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= events_.size()) break;
        if (child + 1 < events_.size() && events_[child + 1].key < events_[child].key) ++child;
        if (event.key < events_[child].key) break;
        place(slot, events_[child]);
        slot = child;
    }
    place(slot, event);
}

void Clock::add(Alarm& alarm) {
    events_.push_back({*alarm.key_, &alarm});
    rise(events_.size() - 1, events_.back());
}

// The last event fills the gap, and moves up or down to where its time belongs.
void Clock::remove(const Alarm& alarm) {
    // Copied before the pop, because it is placed again below unless it is the very event being
    // removed.
    const Event last = events_.back();
    events_.pop_back();
    if (last.alarm == &alarm) return;
    const std::size_t slot = alarm.slot_;
    // The last event may come from another branch, so it can be earlier than the gap's parent: a 5
    // put below a 9 has to rise.
    if (slot > 0 && last.key < events_[(slot - 1) / 2].key) {
        rise(slot, last);
    } else {
        sink(slot, last);
    }
}

bool Clock::run_next(Ticks end) {
    if (running_) kernel_fault("the clock was run from inside one of its own events");
    if (events_.empty() || events_.front().key.first > end) {
        // With nothing due by then, the time still passes to the end of the span.
        now_ = end;
        return false;
    }
    now_ = events_.front().key.first;
    Alarm& alarm = *events_.front().alarm;
    // Withdrawn before its action runs, so that the action can set the same alarm again.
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
