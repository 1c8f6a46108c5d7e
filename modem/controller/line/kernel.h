// The line-services kernel: the small event and timer executive on which the line modules run.
//
// Everything happens inside the controller's background pass; the 10 ms tick only advances a counter.
#pragma once

#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

#include "modem/common/types.h"
#include "modem/controller/line/timer_queue.h"

namespace k41::controller {

enum class SysModuleId : u8 { none, acu, kernel, daa, dett, detr, gent, blk, setp, detcw };

// What each module understands. The type of the request names its destination.
// clang-format off
enum class AcuReport    : u8 { next_dial_step = 1, off_hook, ring, blacklist_verdict, script_finished };
enum class KernelRequest: u8 { drop_timers = 1, tick };
enum class DaaRequest   : u8 { reset = 1, stop, off_hook, on_hook, start_pulse_dial, pulse_digit, end_pulse_dial, flash,
                               select_type };
enum class DettRequest  : u8 { reset = 1, stop, enable, disable, poll };
enum class DetrRequest  : u8 { reset = 1, reset_keeping_selection, select_distinctive };
enum class GentRequest  : u8 { reset = 1, generate = 3, start_dtmf_dial = 6, dtmf_digit, end_dtmf_dial };
enum class BlkRequest   : u8 { reset = 1, check = 3, cancel_last, insert_last, pause_after_success, back_up, restore };
enum class SetpRequest  : u8 { reset = 1, start_load, read_line = 4, start_show, show_line };
enum class DetcwRequest : u8 { init = 3, poll = 5 };

constexpr SysModuleId destination_of(AcuReport)     { return SysModuleId::acu; }
constexpr SysModuleId destination_of(KernelRequest) { return SysModuleId::kernel; }
constexpr SysModuleId destination_of(DaaRequest)    { return SysModuleId::daa; }
constexpr SysModuleId destination_of(DettRequest)   { return SysModuleId::dett; }
constexpr SysModuleId destination_of(DetrRequest)   { return SysModuleId::detr; }
constexpr SysModuleId destination_of(GentRequest)   { return SysModuleId::gent; }
constexpr SysModuleId destination_of(BlkRequest)    { return SysModuleId::blk; }
constexpr SysModuleId destination_of(SetpRequest)   { return SysModuleId::setp; }
constexpr SysModuleId destination_of(DetcwRequest)  { return SysModuleId::detcw; }
// clang-format on

struct SysEvent {
    SysModuleId destination = SysModuleId::none;
    u8 type = 0;
    bool priority = false;
    std::array<u8, 28> parameters{};

    template <typename Request>
    Request request() const {
        return static_cast<Request>(type);
    }

    template <typename Parameters>
    Parameters get() const {
        Parameters value;
        std::memcpy(&value, parameters.data(), sizeof value);
        return value;
    }
};

template <typename Request, typename Parameters = u8>
SysEvent make_sys_event(Request request, const Parameters& parameters = {}) {
    SysEvent event{destination_of(request), static_cast<u8>(request)};
    static_assert(std::is_trivially_copyable_v<Parameters> && sizeof parameters <= sizeof event.parameters);
    std::memcpy(event.parameters.data(), &parameters, sizeof parameters);
    return event;
}

using SysModule = void (*)(const SysEvent&);

// Empties the event queue, the timer queue and the module registry.
void sys_initialization();
bool sys_initialized();
void sys_add_module(SysModuleId id, SysModule shell);

// Queues an event, priority events ahead of the others. A full queue is delivered first, so a module may run inside
// this call; false when there is no room even then.
bool sys_send_event(const SysEvent& event);

// Sends `request` to its module: `sys_post(GentRequest::dtmf_digit, '5')`.
template <typename Request, typename Parameters = u8>
bool sys_post(Request request, const Parameters& parameters = {}) {
    return sys_send_event(make_sys_event(request, parameters));
}

template <typename Request, typename Parameters = u8>
bool sys_post_priority(Request request, const Parameters& parameters = {}) {
    SysEvent event = make_sys_event(request, parameters);
    event.priority = true;
    return sys_send_event(event);
}

// Delivers the events queued now. What the modules post meanwhile waits for the next call.
void sys_background_task();

// Runs `action` after `delay_ms`. A timer that `holder` still names is replaced. False when all timers are in use.
bool sys_set_timer(SysTimer& holder, u32 delay_ms, TimerAction action);
bool sys_set_timer(u32 delay_ms, TimerAction action);
void sys_cancel_timer(SysTimer& holder);
// No caller here: for a line module that asks how long its timer has left.
std::optional<u32> sys_timer_status(const SysTimer& holder);

// Posts the time that has passed since the last call to the timer queue.
void sys_bg_timer_ticker();

// Milliseconds since the module was loaded, counted while the port is open.
u64 sys_clock_ms();

// The 10 ms tick; safe in timer context.
void linux_sys_isr_timer_ticker();

}  // namespace k41::controller
