// The platform's functions, each handed to the part of the current machine that does the work.
#include <cpuid.h>
#include <fpu_control.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "rig/kernel/fault.h"
#include "rig/kernel/machine.h"

namespace platform {
namespace {

rig::Machine& machine() { return rig::Machine::current(); }
rig::Scheduler& scheduler() { return machine().scheduler; }
// Shifted by uptime_at_start, so counters derived from it can start at a chosen value while alarms
// still use the plain clock.
rig::Ticks uptime() { return machine().clock.now() + rig::to_ticks(machine().uptime_at_start); }

// The clock's time of the tick `count` after the present one.
rig::Ticks jiffy_edge(rig::Ticks count) {
    // With 10 ticks a jiffy, the clock at 25 and an offset of 7, uptime is 32, 2 ticks into its
    // jiffy. A count of 3 gives 25 - 2 + 30 = 53, at which uptime is 60, exactly on an edge.
    return machine().clock.now() - uptime() % rig::ticks_per_jiffy + count * rig::ticks_per_jiffy;
}

// Filled by fpu_begin and read back by fpu_end. A nested fpu_begin faults before it would
// overwrite them.
struct {
    fpu_control_t x87;
    unsigned simd;
} saved_control_words;

}  // namespace

// ---- Log

void log(const char* format, ...) {
    char text[1024];
    std::va_list arguments;
    va_start(arguments, format);
    // Text beyond 1023 characters is cut off, and the result is still terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (machine().on_log) machine().on_log(text);
}

void format(char* buffer, std::size_t size, const char* format, std::va_list arguments) {
    std::vsnprintf(buffer, size, format, arguments);
    if (machine().on_debug_text) machine().on_debug_text(buffer);
}

// ---- Memory

void* allocate(std::size_t size, Allocation kind) {
    // Checked on every call, not just when memory is short, so a sleeping allocation under a
    // spinlock faults the first time it runs.
    if (kind == Allocation::may_sleep) scheduler().check_may_sleep();
    return machine().heap.allocate(size);
}

void release(void* block) { machine().heap.release(block); }

void* allocate_zeroed_pages(std::size_t count) {
    void* pages = allocate(count * page_size, Allocation::may_sleep);
    // The heap fills new blocks with rubbish, so the zeroes have to be written here.
    return pages ? std::memset(pages, 0, count * page_size) : nullptr;
}

void release_pages(void* pages) { release(pages); }

// ---- Time

Jiffies jiffies() { return static_cast<Jiffies>(uptime() / rig::ticks_per_jiffy); }

TimeOfDay time_of_day() {
    // Seconds count from the start of uptime, not from a calendar date: 2'500'000 us become 2 s
    // and 500'000 us.
    const std::int64_t us = rig::to_duration(uptime()).us;
    return {us / 1'000'000, static_cast<std::int32_t>(us % 1'000'000)};
}

std::uint64_t time_stamp_counter() {
    constexpr std::uint64_t cycles_per_tick = 1000;
    return uptime() * cycles_per_tick;
}

void busy_wait(std::uint32_t microseconds) { scheduler().spin(rig::to_ticks({microseconds})); }
// Ends on a jiffy edge, so the first jiffy counted is usually a partial one; a signal does not cut
// it short.
void sleep(Jiffies count) { scheduler().sleep(nullptr, jiffy_edge(count), false); }

// Something else gets a turn, which takes a while; otherwise a task that polls the time would never see it change.
void reschedule() { scheduler().sleep(nullptr, machine().clock.now() + rig::to_ticks({200}), false); }

void start_timer(Timer& timer, Jiffies expiry) {
    // The signed 32-bit difference keeps this right across a wrap: at jiffy 0xFFFFFFFE, an expiry
    // of 3 is 5 jiffies ahead, and an expiry already passed comes out negative.
    scheduler().start(timer, jiffy_edge(static_cast<std::int32_t>(expiry - jiffies())));
}

void cancel_timer(Timer& timer) { scheduler().cancel(timer); }

// ---- Locks and waits

void lock(Spinlock& spinlock) { scheduler().lock(spinlock); }
void unlock(Spinlock& spinlock) { scheduler().unlock(spinlock); }

Wake sleep_on(WaitQueue& queue, Jiffies limit) {
    // With forever no alarm is set, so only a wake or a signal ends the sleep.
    return scheduler().sleep(&queue, limit == forever ? std::nullopt : std::optional(jiffy_edge(limit)), true);
}

void wake_all(WaitQueue& queue) { scheduler().wake(&queue); }

// The decrement happens only when a unit is there, and yields the old, non-zero count as true.
bool try_down(Semaphore& semaphore) { return semaphore.units > 0 && semaphore.units--; }

void down(Semaphore& semaphore) {
    // A wake reaches every waiter, and the first to run takes the unit; the others find try_down
    // failing and sleep again.
    scheduler().sleep_until(&semaphore, [&] { return try_down(semaphore); });
}

void up(Semaphore& semaphore) {
    // Semaphores here are binary: more than one unit means an up without a down.
    if (++semaphore.units > 1) rig::kernel_fault("a semaphore was released that was not held");
    scheduler().wake(&semaphore);
}

void lock(Mutex& mutex) {
    const void* self = scheduler().current();
    // A task waiting for a mutex it owns would sleep for good, so this is reported at once.
    if (self && mutex.owner == self) rig::kernel_fault(std::string("the mutex ") + mutex.name + " was taken twice");
    scheduler().sleep_until(&mutex, [&] { return !mutex.owner; });
    mutex.owner = self;
}

void unlock(Mutex& mutex) {
    if (mutex.owner != scheduler().current())
        rig::kernel_fault(std::string("the mutex ") + mutex.name + " was not held");
    mutex.owner = nullptr;
    scheduler().wake(&mutex);
}

// ---- Interrupts and deferred work

int request_irq(int line, IrqHandler handler, const char*, std::uintptr_t cookie) {
    // The grant is asked for before the handler is added, so a refused request leaves nothing to
    // free.
    if (!machine().heap.grants()) return error::no_memory;
    scheduler().add_handler(handler, line, cookie);
    return 0;
}

void free_irq(int line, std::uintptr_t cookie) { scheduler().remove_handler(line, cookie); }
void mask_interrupts() { scheduler().mask_interrupts(); }
void unmask_interrupts() { scheduler().unmask_interrupts(); }
bool in_interrupt() { return scheduler().in_interrupt(); }
bool may_sleep() { return scheduler().may_sleep(); }
void schedule(Tasklet& tasklet) { scheduler().schedule(tasklet); }
void schedule(Work& work) { scheduler().schedule(work); }
void cancel(Tasklet& tasklet) { scheduler().cancel(tasklet); }
void cancel(Work& work) { scheduler().cancel(work); }

// ---- Processes

const char* current_name() { return scheduler().current() ? scheduler().current()->identity.name.c_str() : "idle"; }
// Outside a task, and in an interrupt, current() is null and the user is 0, which ProcFs treats as
// root.
UserId current_user() { return scheduler().current() ? scheduler().current()->identity.user : 0; }
bool signal_pending() { return scheduler().current() && scheduler().current()->signalled; }
// A null user pointer plays the part of a bad address and gives false; otherwise memcpy returns
// its destination, which converts to true.
bool copy_to_user(void* user, const void* kernel, std::size_t size) { return user && std::memcpy(user, kernel, size); }
bool copy_from_user(void* kernel, const void* user, std::size_t size) {
    return user && std::memcpy(kernel, user, size);
}

// ---- Processor

bool has_cpuid() { return !machine().processor || machine().processor->has_cpuid; }

CpuidLeaf cpuid(std::uint32_t leaf) {
    if (!has_cpuid()) rig::kernel_fault("CPUID on a processor that has none");
    // Starts as zeroes, which stay for a leaf the simulated processor does not list, and for one
    // that the host's __get_cpuid reports as unsupported.
    CpuidLeaf answer{};
    if (const auto& processor = machine().processor) {
        if (const auto found = processor->leaves.find(leaf); found != processor->leaves.end()) answer = found->second;
    } else {
        __get_cpuid(leaf, &answer.eax, &answer.ebx, &answer.ecx, &answer.edx);
    }
    return answer;
}

// The calling convention already saves the data registers around a call; the control words are what is left.
void fpu_begin() {
    constexpr fpu_control_t default_x87 = _FPU_DEFAULT;
    // The flag also makes check_may_sleep fault, so no task sleeps with the changed control words
    // in force.
    if (std::exchange(scheduler().fpu_in_use, true)) rig::kernel_fault("the floating-point bracket was nested");
    _FPU_GETCW(saved_control_words.x87);
    saved_control_words.simd = _mm_getcsr();
    _FPU_SETCW(default_x87);
    // Only the mask bits are set: every SIMD exception is masked, rounding is to nearest and
    // denormals are kept.
    _mm_setcsr(_MM_MASK_MASK);
}

void fpu_end() {
    _FPU_SETCW(saved_control_words.x87);
    _mm_setcsr(saved_control_words.simd);
    scheduler().fpu_in_use = false;
}

// ---- PCI

PciDevice* find_pci_device(std::uint16_t vendor_id, std::uint16_t device_id) {
    return machine().pci.find(vendor_id, device_id);
}
bool enable_pci_device(PciDevice& device) { return machine().pci.enable(device); }
// The bus address itself serves as the mapped address. Since claim refuses 0, a result of 0 can
// only mean failure.
IoAddress map_registers(std::uint32_t start, std::uint32_t) { return machine().pci.claim(start) ? start : 0; }
void unmap_registers(IoAddress base) { machine().pci.release(static_cast<std::uint32_t>(base)); }
bool request_ports(std::uint32_t start, std::uint32_t, const char*) { return machine().pci.claim(start); }
void release_ports(std::uint32_t start) { machine().pci.release(start); }
std::uint32_t io_read(IoAddress address, int width) { return machine().pci.read(address, width); }
void io_write(IoAddress address, int width, std::uint32_t value) { machine().pci.write(address, width, value); }
DmaBuffer allocate_dma(PciDevice&, std::uint32_t size) { return machine().pci.allocate_dma(size); }
void release_dma(PciDevice&, const DmaBuffer& buffer) { machine().pci.release_dma(buffer); }

// ---- Proc files and the tty

bool create_proc_file(const char* name, unsigned mode, const ProcOperations& operations) {
    // A refused grant stops before the file is created; create itself fails if the name is taken.
    return machine().heap.grants() && machine().proc.create(name, mode, operations);
}

void remove_proc_file(const char* name) { machine().proc.remove(name); }

int register_tty_driver(const TtyDriver& driver) { return machine().tty.register_driver(driver); }
void unregister_tty_driver(const TtyDriver&) { machine().tty.unregister_driver(); }
int flip_room(Tty&) { return machine().tty.flip_room(); }
bool flip_insert(Tty&, std::uint8_t byte) { return machine().tty.flip_insert(byte); }
void flip_push(Tty&) { machine().tty.flip_push(); }
void wake_writers(Tty&) { machine().tty.wake_writers(); }

}  // namespace platform
