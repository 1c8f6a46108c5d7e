// One-shot millisecond timers, kept as a delta list: each holds its delay after the expiry of the one before it.
#pragma once

#include <array>
#include <concepts>
#include <optional>

#include "modem/common/types.h"

namespace k41::controller {

// Where the owner of a timer keeps its id. The queue clears it when the timer expires or is cancelled.
struct SysTimer {
    u8 id = 0;

    bool running() const { return id != 0; }
};

// What a timer does when it expires: a plain call, or a call with one stored value.
class TimerAction {
public:
    constexpr TimerAction() = default;
    constexpr TimerAction(std::convertible_to<void (*)()> auto call) : plain_(call) {}
    constexpr TimerAction(void (*call)(u32), u32 value) : with_value_(call), value_(value) {}

    void operator()() const;

private:
    void (*plain_)() = nullptr;
    void (*with_value_)(u32) = nullptr;
    u32 value_ = 0;
};

class TimerQueue {
public:
    static constexpr std::size_t capacity = 24;

    // Drops every timer without running it.
    void TQ_init();

    // False when all timers are in use. `holder` may be null when the timer will never be cancelled.
    bool TQ_set_timer(SysTimer* holder, u32 delay_ms, TimerAction action);
    void TQ_cancel_timer(SysTimer& holder);

    // The milliseconds left, or nothing when the timer does not run.
    std::optional<u32> TQ_timer_status(const SysTimer& holder) const;

    // Lets time pass and runs the timers that expire. Their actions may set and cancel timers.
    void TQ_service(u32 elapsed_ms);

private:
    struct Timer {
        u8 id = 0;
        u32 delta_ms = 0;
        SysTimer* holder = nullptr;
        TimerAction action;
    };

    std::size_t position_of(u8 id) const;
    Timer remove(std::size_t position);

    std::array<Timer, capacity> timers_{};  // Soonest first.
    std::size_t count_ = 0;
};

}  // namespace k41::controller
