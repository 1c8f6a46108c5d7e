// The scheduler tick, the time of day, delays and timers.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)
namespace platform {

using Jiffies = std::uint32_t;  // wraps
inline constexpr Jiffies jiffies_per_second = 300;

struct TimeOfDay {
    std::int64_t seconds;
    std::int32_t microseconds;
};

Jiffies jiffies();
TimeOfDay time_of_day();
std::uint64_t time_stamp_counter();

// Keeps the processor; may be called anywhere.
void busy_wait(std::uint32_t microseconds);

// These give the processor away, so only a task that holds no spinlock may call them.
void sleep(Jiffies count);
void reschedule();

// A one-shot timer. Its handler runs as a bottom half.
struct Timer {
    void (*handler)();
};

void start_timer(Timer& timer, Jiffies expiry);

// On return the timer is neither pending nor running.
void cancel_timer(Timer& timer);

}  // namespace platform
#pragma GCC visibility pop
