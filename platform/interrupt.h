// The three contexts besides a process: interrupt handlers, tasklets (bottom halves) and work items, which may sleep.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)
namespace platform {

enum class IrqResult { not_mine, handled };
using IrqHandler = IrqResult (*)(int line, std::uintptr_t cookie);

// The line is shared: the cookie tells this handler from the others on it. Returns 0 or an error.
int request_irq(int line, IrqHandler handler, const char* name, std::uintptr_t cookie);
void free_irq(int line, std::uintptr_t cookie);

// Holds off this processor's interrupts, and so its bottom halves too. The calls nest.
void mask_interrupts();
void unmask_interrupts();

bool in_interrupt();
bool may_sleep();

// Scheduling something that is already scheduled and has not begun does nothing.
struct Tasklet {
    void (*function)();
};

struct Work {
    void (*function)();
};

void schedule(Tasklet& tasklet);
void schedule(Work& work);

// On return it is neither scheduled nor running.
void cancel(Tasklet& tasklet);
void cancel(Work& work);

}  // namespace platform
#pragma GCC visibility pop
