// Locks and waits. All of them are usable from their constant initial state.
#pragma once

#include "platform/time.h"

#pragma GCC visibility push(default)
namespace platform {

// What a spinlock keeps away from its holder, besides other takers.
enum class Excludes { tasks, bottom_halves, interrupts };

struct Spinlock {
    const char* name;
    Excludes excludes;
    int rank;  // a lock may be taken only while all those held have a lower rank
    bool held = false;
};

void lock(Spinlock& spinlock);
void unlock(Spinlock& spinlock);

// Tasks wait on its address; it needs no state of its own.
struct WaitQueue {};

inline constexpr Jiffies forever = ~Jiffies{0};

enum class Wake { woken, timed_out, signalled };

// Sleeps until the next wake_all(), for at most `limit`.
Wake sleep_on(WaitQueue& queue, Jiffies limit = forever);
void wake_all(WaitQueue& queue);

// Sleeps until `done()` holds, the limit passes or a signal arrives, and returns `done()`.
template <class Condition>
bool wait_until(WaitQueue& queue, Condition done, Jiffies limit = forever) {
    const Jiffies start = jiffies();
    while (!done()) {
        const Jiffies spent = jiffies() - start;
        if (limit != forever && spent >= limit) return false;
        if (sleep_on(queue, limit == forever ? forever : limit - spent) == Wake::signalled) return done();
    }
    return true;
}

struct Semaphore {
    int units = 1;
};

void down(Semaphore& semaphore);
bool try_down(Semaphore& semaphore);
void up(Semaphore& semaphore);

// A sleeping lock, released by the task that took it.
struct Mutex {
    const char* name;
    const void* owner = nullptr;
};

void lock(Mutex& mutex);
void unlock(Mutex& mutex);

}  // namespace platform
#pragma GCC visibility pop
