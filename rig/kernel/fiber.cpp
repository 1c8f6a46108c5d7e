/*
 * Switches between stacks on one thread by saving the callee-kept registers on the stack being
 * left and loading the other stack pointer. The constructor lays out a new stack so that the first
 * switch into it looks like a return to enter(), which runs the body. After that resume() and
 * suspend() mirror each other, each saving its own side's pointer and loading the other's. Both
 * also announce the change of stack to the address sanitizer, before and after the switch.
 */
#include "rig/kernel/fiber.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include "rig/kernel/fault.h"

// Pushes the registers that a callee must keep, leaves the stack pointer in *save, and pops them from the other stack.
extern "C" void rig_switch_stack(void** save, void* load);

#ifdef __x86_64__
// Must equal the number of pushes below, as the constructor leaves room for that many words.
constexpr int saved_registers = 6;
asm(R"(
    .pushsection .text
    .hidden rig_switch_stack
    .globl rig_switch_stack
rig_switch_stack:
    push %rbp; push %rbx; push %r12; push %r13; push %r14; push %r15
    mov %rsp, (%rdi)
    mov %rsi, %rsp
    pop %r15; pop %r14; pop %r13; pop %r12; pop %rbx; pop %rbp
    ret
    .popsection
)");
#else
// Four here. The arguments are on the stack in this calling convention, so they are loaded before
// the pushes shift the offsets.
constexpr int saved_registers = 4;
asm(R"(
    .pushsection .text
    .hidden rig_switch_stack
    .globl rig_switch_stack
rig_switch_stack:
    mov 4(%esp), %eax
    mov 8(%esp), %edx
    push %ebp; push %ebx; push %esi; push %edi
    mov %esp, (%eax)
    mov %edx, %esp
    pop %edi; pop %esi; pop %ebx; pop %ebp
    ret
    .popsection
)");
#endif

namespace rig {
namespace {

constexpr std::size_t stack_size = 1 << 20;
constexpr std::size_t guard_size = 4096;

// The first switch passes no argument, so enter() learns from this which fiber it is.
Fiber* resumed = nullptr;

// The address sanitizer must be told which stack it is on.
#if defined(__SANITIZE_ADDRESS__) || defined(K41_ADDRESS_SANITIZER)
void leave_for(void** shadow, const void* stack, std::size_t size) {
    __sanitizer_start_switch_fiber(shadow, stack, size);
}
void arrive(void* shadow, const void** from, std::size_t* size) { __sanitizer_finish_switch_fiber(shadow, from, size); }
#else
void leave_for(void**, const void*, std::size_t) {}
void arrive(void*, const void**, std::size_t*) {}
#endif

}  // namespace

Fiber::Fiber(std::function<void()> body)
    : body_(std::move(body)),
      stack_(mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)) {
    if (stack_ == MAP_FAILED) kernel_fault("no memory for a task's stack");
    // The stack grows down towards this page, so an overflow faults instead of overwriting other
    // memory.
    mprotect(stack_, guard_size, PROT_NONE);

    // The first switch "returns" into enter(), which finds the stack as if it had been called from address 0.
    auto** top = reinterpret_cast<void**>(static_cast<char*>(stack_) + stack_size);
    // The return pops this word and leaves the stack pointer one word below the 16-byte aligned
    // top, the alignment that a function expects on entry.
    top[-2] = reinterpret_cast<void*>(&enter);
    // On x86-64 this is 8 words below the top: six pops of the mapping's zeros reach the address
    // of enter().
    own_pointer_ = static_cast<void*>(top - 2 - saved_registers);
}

Fiber::~Fiber() {
    // Poison left by frames that never returned would otherwise outlast the mapping and taint
    // whatever is mapped here next.
    ASAN_UNPOISON_MEMORY_REGION(stack_, stack_size);
    munmap(stack_, stack_size);
}

void Fiber::enter() {
    Fiber& self = *resumed;
    // A first arrival has no saved sanitizer state to restore, hence the null. It records the
    // resumer's stack for suspend().
    arrive(nullptr, &self.caller_stack_, &self.caller_stack_size_);
    self.body_();
    kernel_fault("a fiber ran off its end");
}

void Fiber::resume() {
    void* shadow = nullptr;
    resumed = this;
    leave_for(&shadow, stack_, stack_size);
    rig_switch_stack(&caller_pointer_, own_pointer_);
    arrive(shadow, nullptr, nullptr);
}

void Fiber::suspend() {
    void* shadow = nullptr;
    leave_for(&shadow, caller_stack_, caller_stack_size_);
    rig_switch_stack(&own_pointer_, caller_pointer_);
    // Recorded anew at each return, since the next resume() may come from a different stack.
    arrive(shadow, &caller_stack_, &caller_stack_size_);
}

}  // namespace rig
