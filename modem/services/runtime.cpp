#include "modem/services/runtime.h"

#include <utility>

#include "modem/services/locks.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/sync.h"

namespace k41 {
namespace {

using platform::Jiffies;
using platform::jiffies_per_second;

constexpr u32 step_ms = 10;
constexpr Jiffies step_jiffies = jiffies_per_second * step_ms / 1000;
constexpr u16 courtesy_interval = 16;  // yields
constexpr Jiffies termination_limit = 4 * jiffies_per_second;

struct Runtime {
    bool timer_running = false;
    bool task_enabled = false;
    bool task_running = false;  // a pass is queued or in progress
    bool task_yielded = false;
    u32 rts_ticks = 0;  // all three in milliseconds
    u32 rts_timeout = step_ms;
    u32 rts_timer = 0;
    Jiffies accounted = 0;  // up to here, time has been turned into steps
} rts;

struct Tasker {
    bool scheduled = false;
    u32 min_run_time = 0;
    u32 last_yield = 0;
    u32 run_time = 0;  // after last_yield, for which a yield returns at once
    u32 stack = 0;
    u16 min_loops = 0;
    u16 calls = 0;
} clm_task;

struct Client {
    void (*tick)() = nullptr;
    void (*pass)() = nullptr;
} client;

platform::WaitQueue pass_due, pass_ended;

void RTS_Task() {
    if (rts.task_enabled && rts.task_running) client.pass();
    rts.task_running = false;
    platform::wake_all(pass_ended);
}

platform::Work pass{RTS_Task};

// A pass that is late is left alone. One that has yielded goes on even while the port closes, so that it can end.
void RTS_Task_Schedule() {
    if (rts.task_yielded) {
        rts.task_yielded = false;
        platform::wake_all(pass_due);
    } else if (rts.task_enabled && !rts.task_running) {
        rts.task_running = true;
        platform::schedule(pass);
    } else {
        return;
    }
    rts.rts_timer = rts.rts_timeout;
}

void step() {
    rts.rts_ticks += step_ms;
    client.tick();
    rts.rts_timer = rts.rts_timer < step_ms ? 0 : rts.rts_timer - step_ms;
    if (rts.rts_timer == 0) RTS_Task_Schedule();
}

void RTS_Timer();
platform::Timer timer{RTS_Timer};

// A late expiry is made up for with several steps.
void RTS_Timer() {
    static_assert(step_jiffies * 1000 == jiffies_per_second * step_ms, "a step must be a whole number of jiffies");
    const Guard guard(locks::timer_task);
    if (!rts.timer_running) return;
    for (; platform::jiffies() - rts.accounted >= step_jiffies; rts.accounted += step_jiffies) step();
    platform::start_timer(timer, rts.accounted + step_jiffies);
}

}  // namespace

void RTS_Attach(void (*tick)(), void (*pass)()) { client = {tick, pass}; }

void RTS_Enable() {
    if (rts.timer_running) return;
    rts = {.timer_running = true, .task_enabled = true, .rts_timer = step_ms, .accounted = platform::jiffies()};
    clm_task = {};
    platform::start_timer(timer, rts.accounted + 1);
}

void RTS_Disable() {
    {
        const Guard guard(locks::timer_task);
        if (!std::exchange(rts.timer_running, false)) return;
    }
    platform::cancel_timer(timer);
}

void RTS_Task_Terminate() {
    rts.task_enabled = false;
    platform::wait_until(
        pass_ended, [] { return !rts.task_running; }, termination_limit);

    // The card is about to be taken away, so even a pass that overstays must be out first. Its waits are all bounded.
    platform::cancel(pass);
    rts.task_running = false;
}

void RTS_Set_Timeout(u32 milliseconds) {
    const Guard guard(locks::rts1);
    rts.rts_timeout = milliseconds;
}

u32 RTS_Get_Ticks() { return rts.rts_ticks; }

void QMTTaskYield() {
    if (++clm_task.calls < clm_task.min_loops) return;
    if (rts.rts_ticks - clm_task.last_yield < clm_task.run_time) {
        // The pass may run on, but one that keeps asking is waiting for something: let others have a turn.
        if (clm_task.calls % courtesy_interval == 0 && platform::may_sleep()) platform::reschedule();
        return;
    }
    if (platform::in_interrupt()) {
        platform::log("<3>in interrupt!!!\n");
    } else {
        rts.task_yielded = true;
        platform::wait_until(pass_due, [] { return !rts.task_yielded; });
    }
    clm_task.last_yield = rts.rts_ticks;
    clm_task.run_time = clm_task.min_run_time;
    clm_task.calls = 0;
}

bool QMTTaskEnding() { return !rts.task_enabled; }

u32 QMTTaskSetMinRunTime(u32 milliseconds) {
    const u32 previous = std::exchange(clm_task.min_run_time, milliseconds & 0xFF);
    if (clm_task.scheduled) clm_task.run_time = rts.rts_ticks - clm_task.last_yield + clm_task.min_run_time;
    return previous;
}

u16 QMTTaskSetMinLoops(u16 calls) { return std::exchange(clm_task.min_loops, calls); }
void QMTTaskSchedule() { clm_task.scheduled = true; }
void TaskerInitStack(u32 stack) { clm_task = {.stack = stack}; }

}  // namespace k41
