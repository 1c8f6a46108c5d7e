// One processor's contexts: interrupts, bottom halves (timers and tasklets) and tasks (processes and work items).
//
// Code takes no virtual time, so a task is overtaken only where it sleeps, spins or is shaken. The rules of a real
// kernel are checked: sleeping in atomic context, or taking a spinlock twice, out of order or from a context that it
// does not keep away, ends the run.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "rig/kernel/clock.h"
#include "rig/kernel/fiber.h"

namespace rig {

class Machine;

inline constexpr Ticks ticks_per_jiffy = ticks_per_second / platform::jiffies_per_second;

struct Identity {
    std::string name;
    platform::UserId user = 0;
};

// What the starter of a task keeps of it.
struct Process {
    Identity identity;
    bool signalled = false;
    bool finished = false;
};

class Scheduler {
public:
    Scheduler(Machine& machine, Clock& clock);
    ~Scheduler();

    std::shared_ptr<Process> spawn(Identity identity, std::function<void()> body);
    void signal(Process& process);
    // Null in an interrupt, a bottom half, or code that the rig runs directly.
    Process* current() const;

    // Lets interrupts and timers overtake tasks at lock releases picked from this seed.
    void shake(std::uint64_t seed);

    platform::Wake sleep(const void* channel, std::optional<Ticks> until, bool interruptible);
    void wake(const void* channel);
    // Sleeps, deaf to signals, until `done()` holds after a wake of `channel`.
    void sleep_until(const void* channel, const std::function<bool()>& done);
    void spin(Ticks duration);
    bool in_interrupt() const { return in_irq_ || in_bottom_half_; }
    bool may_sleep() const { return current() && !atomic() && !fpu_in_use; }
    void check_may_sleep() const;

    void lock(platform::Spinlock& spinlock);
    void unlock(platform::Spinlock& spinlock);
    void mask_interrupts() { ++masks_; }
    void unmask_interrupts();

    void add_handler(platform::IrqHandler handler, int line, std::uintptr_t cookie);
    void remove_handler(int line, std::uintptr_t cookie);
    void raise_irq(int line);

    void start(platform::Timer& timer, Ticks expiry);
    void cancel(platform::Timer& timer);
    void schedule(platform::Tasklet& tasklet);
    void cancel(platform::Tasklet& tasklet);
    void schedule(platform::Work& work);
    void cancel(platform::Work& work);

    // What a module that is being unloaded has left behind; empty if nothing.
    std::string leftovers() const;

    bool fpu_in_use = false;
    int unhandled_irqs = 0;

private:
    struct Task;
    struct Handler {
        platform::IrqHandler function;
        int line;
        std::uintptr_t cookie;
    };
    struct BottomHalf {
        const void* owner;
        void (*function)();
    };

    bool atomic() const { return masks_ > 0 || !held_.empty(); }
    bool kept_away(platform::Excludes what) const;
    Task& start_task(Identity identity, std::function<void()> body);
    void run(Task& task);
    void deliver();
    void deliver_irq(int line);
    void queue_bottom_half(const void* owner, void (*function)());
    void drop_bottom_half(const void* owner);
    void after_release();

    Machine& machine_;
    Clock& clock_;

    std::list<Task> tasks_;  // finished ones are used again
    Task* running_ = nullptr;
    Task* spinning_ = nullptr;  // holds the processor in atomic context while time passes

    std::vector<platform::Spinlock*> held_;
    int masks_ = 0;
    bool in_irq_ = false;
    bool in_bottom_half_ = false;

    std::vector<Handler> handlers_;
    std::vector<int> pending_irqs_;
    std::vector<BottomHalf> pending_bottom_halves_;
    std::map<const platform::Timer*, Clock::Alarm> timers_;
    Clock::Alarm delivery_;

    struct WorkState {
        platform::Work* work;
        bool queued = false, active = false;
    };
    std::map<const platform::Work*, WorkState> work_;

    std::optional<std::mt19937_64> shaker_;
    std::uint64_t releases_to_shake_ = 0;
    Ticks calm_until_ = 0;
};

}  // namespace rig
