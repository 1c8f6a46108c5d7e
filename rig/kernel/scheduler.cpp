/*
 * Runs tasks as fibers on one simulated processor, driven by clock alarms, and delivers interrupts
 * and bottom halves between their steps. A task gives up the processor in sleep or spin, and its
 * alarm brings it back through run. Interrupts, timers and tasklets are queued and go through
 * deliver, which holds them back while a spinlock or mask excludes them; releasing either tries
 * again. Calls that break the kernel's rules on locks and sleeping end in kernel_fault.
 */
#include "rig/kernel/scheduler.h"

#include <algorithm>

#include "rig/kernel/fault.h"
#include "rig/kernel/machine.h"

namespace rig {

using platform::Excludes;
using platform::Wake;

// The fiber never returns: after each body it marks the process finished and suspends, and the
// next resume runs whatever body start_task has put in place.
struct Scheduler::Task {
    explicit Task(Scheduler& scheduler)
        : fiber([this] {
              for (;;) {
                  body();
                  body = nullptr;
                  process->finished = true;
                  fiber.suspend();
              }
          }),
          alarm(scheduler.clock_, [this, &scheduler] { scheduler.run(*this); }) {}

    Fiber fiber;
    Clock::Alarm alarm;  // when it is to run next
    std::shared_ptr<Process> process;
    std::function<void()> body;

    // Stays false while a task spins, so wake and signal do not cut its delay short.
    bool asleep = false;
    const void* channel = nullptr;
    bool interruptible = false;
    Wake woken_by = Wake::timed_out;
};

Scheduler::Scheduler(Machine& machine, Clock& clock)
    : machine_(machine), clock_(clock), delivery_(clock, [this] { deliver(); }) {}

Scheduler::~Scheduler() = default;

// ---- Tasks

Scheduler::Task& Scheduler::start_task(Identity identity, std::function<void()> body) {
    const auto idle = std::ranges::find_if(tasks_, [this](Task& t) { return t.process->finished && &t != running_; });
    Task& task = idle != tasks_.end() ? *idle : tasks_.emplace_back(*this);
    // A finished process that nobody else still looks at is written over, which saves an allocation a work item.
    if (task.process && task.process.use_count() == 1) {
        *task.process = Process{std::move(identity)};
    } else {
        task.process = std::make_shared<Process>(Process{std::move(identity)});
    }
    task.body = std::move(body);
    // The body is not called here; run starts it when the alarm goes off.
    task.alarm.set(clock_.now());
    return task;
}

std::shared_ptr<Process> Scheduler::spawn(Identity identity, std::function<void()> body) {
    return start_task(std::move(identity), std::move(body)).process;
}

void Scheduler::run(Task& task) {
    // Another task is spinning in atomic context and keeps the processor, so this one tries again
    // 50 us later.
    if (spinning_ && spinning_ != &task) return task.alarm.set(clock_.now() + to_ticks(50_us));
    const Machine::Scope scope(machine_);
    task.asleep = false;
    running_ = &task;
    task.fiber.resume();
    running_ = nullptr;
    if (task.process->finished && atomic()) kernel_fault(task.process->identity.name + " ended in atomic context");
}

// An interrupt borrows the running task's stack but does not act for its process, hence null.
Process* Scheduler::current() const { return running_ && !in_interrupt() ? running_->process.get() : nullptr; }

void Scheduler::check_may_sleep() const {
    if (!held_.empty()) kernel_fault(std::string("sleeping under the spinlock ") + held_.back()->name);
    if (masks_ > 0) kernel_fault("sleeping with interrupts masked");
    if (in_interrupt()) kernel_fault("sleeping in interrupt context");
    if (fpu_in_use) kernel_fault("sleeping inside the floating-point bracket");
}

Wake Scheduler::sleep(const void* channel, std::optional<Ticks> until, bool interruptible) {
    check_may_sleep();
    if (!running_) kernel_fault("sleeping outside a task: run this code with Machine::call");
    Task& task = *running_;
    if (interruptible && task.process->signalled) return Wake::signalled;
    task.asleep = true;
    task.channel = channel;
    task.interruptible = interruptible;
    // The alarm resumes the task without touching this, so timed_out stands unless wake or signal
    // overwrites it first.
    task.woken_by = Wake::timed_out;
    if (until) task.alarm.set(*until);
    task.fiber.suspend();
    return task.woken_by;
}

void Scheduler::sleep_until(const void* channel, const std::function<bool()>& done) {
    // Checked even when done() already holds, so a forbidden call faults each time and not just
    // when it would have to wait.
    check_may_sleep();
    while (!done()) sleep(channel, std::nullopt, false);
}

void Scheduler::wake(const void* channel) {
    for (Task& task : tasks_) {
        if (!task.asleep || task.channel != channel) continue;
        // Clearing this first means that a later wake or signal cannot change the reason before
        // the task has run.
        task.asleep = false;
        task.woken_by = Wake::woken;
        // Replaces any timeout still set; the task continues from its alarm, not inside this call.
        task.alarm.set(clock_.now());
    }
}

void Scheduler::signal(Process& process) {
    process.signalled = true;
    for (Task& task : tasks_) {
        // A task in an uninterruptible sleep is only marked as signalled; its next interruptible
        // sleep returns at once.
        if (task.process.get() != &process || !task.asleep || !task.interruptible) continue;
        task.asleep = false;
        task.woken_by = Wake::signalled;
        task.alarm.set(clock_.now());
    }
}

// An interrupt handler cannot be left in the middle, so its delays take no time.
void Scheduler::spin(Ticks duration) {
    if (!current()) return;
    Task& task = *running_;
    // Holding off the others is needed only in atomic context; otherwise they may run during the
    // delay.
    if (atomic()) spinning_ = &task;
    task.alarm.set(clock_.now() + duration);
    task.fiber.suspend();
    // Also right for a task that did not set it: run would have put that task off while another's
    // was set.
    spinning_ = nullptr;
}

// ---- Spinlocks and masks

bool Scheduler::kept_away(Excludes what) const {
    // Masked interrupts keep everything away; a lock keeps away its own level and those ordered
    // below it.
    return masks_ > 0 || std::ranges::any_of(held_, [what](auto* lock) { return lock->excludes >= what; });
}

void Scheduler::lock(platform::Spinlock& spinlock) {
    const auto fault = [&](const std::string& why) { kernel_fault("the spinlock " + (spinlock.name + why)); };
    if (spinlock.held) fault(" was taken twice");
    // Ranks must rise strictly, which rules out two tasks taking the same locks in opposite
    // orders: with rank 2 held, 3 is allowed, 2 and 1 are not.
    if (!held_.empty() && held_.back()->rank >= spinlock.rank)
        fault(std::string(" was taken inside ") + held_.back()->name);
    // The interrupted code could be holding such a lock, and could not release it until the
    // handler had returned.
    if (in_irq_ && spinlock.excludes < Excludes::interrupts) fault(" is not safe in an interrupt");
    if (in_bottom_half_ && spinlock.excludes < Excludes::bottom_halves) fault(" is not safe in a bottom half");
    spinlock.held = true;
    held_.push_back(&spinlock);
}

void Scheduler::unlock(platform::Spinlock& spinlock) {
    // Locks may be released in any order; the rest stay sorted by rank, so back() is still the
    // highest.
    if (std::erase(held_, &spinlock) == 0) kernel_fault(std::string("the spinlock ") + spinlock.name + " was not held");
    spinlock.held = false;
    after_release();
}

void Scheduler::unmask_interrupts() {
    // Masks nest by count, and deliver still holds interrupts back until the last one is gone.
    if (masks_-- == 0) kernel_fault("interrupts were unmasked once too often");
    after_release();
}

void Scheduler::shake(std::uint64_t seed) { shaker_.emplace(seed); }

// A shaken task loses the processor for up to a block's time, as if it had been slow to get this far. The distance to
// the next victim is spread over many octaves, so that short passes and long ones are hit at every depth.
void Scheduler::after_release() {
    // What was held back runs at the moment of release, before the releasing code goes on.
    if (!pending_irqs_.empty() || !pending_bottom_halves_.empty()) deliver();
    // The countdown is reached only if the earlier tests pass, so releases in atomic context or in
    // the calm period do not use it up.
    if (!shaker_ || !may_sleep() || clock_.now() < calm_until_ || releases_to_shake_-- > 0) return;
    auto& random = *shaker_;
    const auto octave = random() % 10;
    // Octave 0 gives 0 or 1 releases, octave 3 gives 0 to 15, and octave 9 gives 0 to 1023.
    releases_to_shake_ = random() % (2U << octave);
    spin(static_cast<Ticks>(random() % to_ticks(10_ms)));
    calm_until_ = clock_.now() + to_ticks(20_ms);
}

// ---- Interrupts and bottom halves

void Scheduler::add_handler(platform::IrqHandler handler, int line, std::uintptr_t cookie) {
    handlers_.push_back({handler, line, cookie});
}

void Scheduler::remove_handler(int line, std::uintptr_t cookie) {
    if (std::erase_if(handlers_, [&](const Handler& h) { return h.line == line && h.cookie == cookie; }) == 0) {
        kernel_fault("an interrupt that was not requested was freed");
    }
}

void Scheduler::raise_irq(int line) {
    // A line raised again before its delivery is delivered once.
    if (std::ranges::count(pending_irqs_, line) == 0) pending_irqs_.push_back(line);
    deliver();
}

void Scheduler::deliver_irq(int line) {
    bool handled = false;
    in_irq_ = true;
    for (const Handler& handler : handlers_) {
        // The |= does not short-circuit, so every handler on a shared line is called even after
        // one has handled it.
        if (handler.line == line) handled |= handler.function(line, handler.cookie) == platform::IrqResult::handled;
    }
    in_irq_ = false;
    if (!handled) ++unhandled_irqs;
}

void Scheduler::deliver() {
    // A line raised by a handler is only queued; the loop already running below picks it up.
    if (in_irq_) return;
    const Machine::Scope scope(machine_);
    while (!pending_irqs_.empty() && !kept_away(Excludes::interrupts)) {
        const int line = pending_irqs_.back();
        // Removed before the handlers run, so that raising the line again meanwhile queues it
        // anew.
        pending_irqs_.pop_back();
        deliver_irq(line);
    }
    // Bottom halves run one at a time in the order queued, while interrupts may still come in
    // during one.
    while (!pending_bottom_halves_.empty() && !in_bottom_half_ && !kept_away(Excludes::bottom_halves)) {
        const BottomHalf next = pending_bottom_halves_.front();
        pending_bottom_halves_.erase(pending_bottom_halves_.begin());
        in_bottom_half_ = true;
        next.function();
        in_bottom_half_ = false;
    }
}

void Scheduler::queue_bottom_half(const void* owner, void (*function)()) {
    if (std::ranges::count(pending_bottom_halves_, owner, &BottomHalf::owner) > 0) return;
    pending_bottom_halves_.push_back({owner, function});
}

void Scheduler::drop_bottom_half(const void* owner) {
    std::erase_if(pending_bottom_halves_, [owner](const BottomHalf& half) { return half.owner == owner; });
}

void Scheduler::start(platform::Timer& timer, Ticks expiry) {
    // The timer's address is captured and is also its key, so the object must stay in place until
    // it is cancelled.
    const auto expire = [this, &timer] {
        queue_bottom_half(&timer, timer.handler);
        deliver();
    };
    // Starting a timer that is already known keeps its alarm and moves the expiry.
    timers_.try_emplace(&timer, clock_, expire).first->second.set(expiry);
}

void Scheduler::cancel(platform::Timer& timer) {
    timers_.erase(&timer);
    // The alarm may already have gone off with the handler still queued, so erasing it is not
    // enough.
    drop_bottom_half(&timer);
}

void Scheduler::schedule(platform::Tasklet& tasklet) {
    queue_bottom_half(&tasklet, tasklet.function);
    // Outside an interrupt the tasklet waits for this alarm instead of running inside the caller.
    if (!in_interrupt()) delivery_.set(clock_.now());
}

void Scheduler::cancel(platform::Tasklet& tasklet) { drop_bottom_half(&tasklet); }

// ---- Work items: each gets a task, so one that sleeps holds up no other

void Scheduler::schedule(platform::Work& work) {
    WorkState& state = work_.try_emplace(&work, WorkState{.work = &work}).first->second;
    state.queued = true;
    // A pass is already under way and will see queued, so several requests during one run lead to
    // one more run.
    if (std::exchange(state.active, true)) return;
    // Two pointers fit in the function object itself, so starting the pass allocates nothing.
    start_task({"events"}, [this, &state] {
        while (std::exchange(state.queued, false)) state.work->function();
        // Cleared before the wake, because cancel sleeps until it is false.
        state.active = false;
        wake(&state);
    });
}

void Scheduler::cancel(platform::Work& work) {
    WorkState& state = work_.try_emplace(&work, WorkState{.work = &work}).first->second;
    // Stops the pass from starting another run; the wait then covers one in progress. Called from
    // the work's own function, this would wait for itself.
    state.queued = false;
    sleep_until(&state, [&] { return !state.active; });
}

std::string Scheduler::leftovers() const {
    std::string found;
    if (!handlers_.empty()) found += "an interrupt handler; ";
    if (!pending_bottom_halves_.empty()) found += "a bottom half; ";
    // Timers that have expired stay in the map, so only pending ones count.
    if (std::ranges::any_of(timers_, [](auto& timer) { return timer.second.pending(); })) found += "a timer; ";
    if (std::ranges::any_of(work_, [](auto& work) { return work.second.active; })) found += "a work item; ";
    return found;
}

}  // namespace rig
