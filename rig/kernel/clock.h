// The virtual clock. Everything on the rig happens in its events, one at a time and in order of time, so a run is
// repeatable and goes as fast as the processor allows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "modem/common/duration.h"
#include "rig/line/line_time.h"

namespace rig {

using k41::Duration;
using namespace k41::literals;

constexpr Ticks to_ticks(Duration time) { return (time.us * ticks_per_ms + 999) / 1000; }
constexpr Duration to_duration(Ticks time) { return {time * 1000 / ticks_per_ms}; }

class Clock {
    using Key = std::pair<Ticks, std::uint64_t>;  // events due together run in the order in which they were set

public:
    // One pending event, which is withdrawn when the alarm is set again or destroyed.
    class Alarm {
    public:
        Alarm(Clock& clock, std::function<void()> action) : clock_(clock), action_(std::move(action)) {}
        Alarm(const Alarm&) = delete;
        ~Alarm() { cancel(); }

        void set(Ticks time);
        void set_after(Duration delay) { set(clock_.now() + to_ticks(delay)); }
        void cancel();
        bool pending() const { return key_.has_value(); }

    private:
        friend Clock;

        Clock& clock_;
        std::function<void()> action_;
        std::optional<Key> key_;
        std::size_t slot_ = 0;  // in the clock's queue, while pending
    };

    Ticks now() const { return now_; }

    // Runs events until `done()` holds or `limit` has passed, and returns `done()`.
    bool run_until(const std::function<bool()>& done, Duration limit);
    void run_for(Duration time);

private:
    struct Event {
        Key key;
        Alarm* alarm;
    };

    bool run_next(Ticks end);
    void add(Alarm& alarm);
    void remove(const Alarm& alarm);
    void place(std::size_t slot, Event event);
    void rise(std::size_t slot, Event event);
    void sink(std::size_t slot, Event event);

    Ticks now_ = 0;
    std::uint64_t sequence_ = 0;
    // A binary heap, soonest first: a queue that stays in one block of memory, however many modems there are.
    std::vector<Event> events_;
    bool running_ = false;
};

}  // namespace rig
