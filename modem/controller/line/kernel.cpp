#include "modem/controller/line/kernel.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "modem/common/duration.h"
#include "modem/common/ring.h"

namespace k41::controller {
namespace {

struct SysQueue {
    bool initialized = false;
    Ring<SysEvent, 5> events;
    std::array<SysModule, 10> modules{};
    TimerQueue timers;

    std::atomic<u32> counter_ms = 0;  // advanced by the tick
    u32 serviced_ms = 0;              // the counter as the timer queue last saw it
    u64 clock_ms = 0;                 // the same, without wrapping
};

constinit SysQueue system_queue;

u32 unserviced_ms() { return system_queue.counter_ms - system_queue.serviced_ms; }

void service_timers() {
    const u32 elapsed_ms = unserviced_ms();
    system_queue.serviced_ms += elapsed_ms;
    system_queue.clock_ms += elapsed_ms;
    system_queue.timers.TQ_service(elapsed_ms);
}

void kernel_shell(const SysEvent& event) {
    switch (event.request<KernelRequest>()) {
    case KernelRequest::drop_timers: return system_queue.timers.TQ_init();
    case KernelRequest::tick: return service_timers();
    }
}

// The pass may have slept since the last tick; a new timer must not be charged for that.
bool set_timer(SysTimer* holder, u32 delay_ms, TimerAction action) {
    return system_queue.initialized && system_queue.timers.TQ_set_timer(holder, delay_ms + unserviced_ms(), action);
}

}  // namespace

void sys_initialization() {
    system_queue.events.clear();
    system_queue.timers.TQ_init();
    system_queue.modules = {};
    system_queue.initialized = true;
    sys_add_module(SysModuleId::kernel, kernel_shell);
}

bool sys_initialized() { return system_queue.initialized; }
void sys_add_module(SysModuleId id, SysModule shell) { system_queue.modules[raw(id)] = shell; }

bool sys_send_event(const SysEvent& event) {
    auto& events = system_queue.events;
    if (!system_queue.initialized) return false;
    if (events.full()) sys_background_task();
    if (!events.push(event)) return false;
    for (int position = events.size() - 1; event.priority && position > 0 && !events[position - 1].priority; --position)
        std::swap(events[position], events[position - 1]);
    return true;
}

void sys_background_task() {
    // A module that posts into a full queue has the rest delivered under our feet.
    for (int count = system_queue.events.size(); count > 0 && !system_queue.events.empty(); --count) {
        const SysEvent event = system_queue.events.pop();
        const std::size_t destination = raw(event.destination);
        if (destination < system_queue.modules.size() && system_queue.modules[destination])
            system_queue.modules[destination](event);
    }
}

bool sys_set_timer(SysTimer& holder, u32 delay_ms, TimerAction action) {
    sys_cancel_timer(holder);
    return set_timer(&holder, delay_ms, action);
}

bool sys_set_timer(u32 delay_ms, TimerAction action) { return set_timer(nullptr, delay_ms, action); }
void sys_cancel_timer(SysTimer& holder) { system_queue.timers.TQ_cancel_timer(holder); }

std::optional<u32> sys_timer_status(const SysTimer& holder) {
    const std::optional<u32> left_ms = system_queue.timers.TQ_timer_status(holder);
    if (!left_ms) return std::nullopt;
    return *left_ms - std::min(*left_ms, unserviced_ms());
}

void sys_bg_timer_ticker() {
    if (unserviced_ms() != 0) sys_post_priority(KernelRequest::tick);
}

u64 sys_clock_ms() { return system_queue.clock_ms + unserviced_ms(); }

void linux_sys_isr_timer_ticker() { system_queue.counter_ms += controller_tick.milliseconds(); }

}  // namespace k41::controller
