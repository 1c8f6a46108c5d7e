/*
 * Maps the modem code's memory, debug, clock, delay, scheduling and port calls onto the platform
 * layer. Both allocators end in platform::allocate and differ only in the mode they ask for, while
 * both ways of freeing end in platform::release. The port calls go through two templates whose
 * Word type sets the width of the access.
 */
#include "modem/services/wrappers.h"

#include <cstdarg>

#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/pci.h"
#include "platform/process.h"

namespace k41 {
namespace {

template <class Word>
Word port_in(u16 port) {
    return static_cast<Word>(platform::io_read(port, sizeof(Word)));
}

template <class Word>
Word port_out(u16 port, Word value) {
    platform::io_write(port, sizeof(Word), value);
    // This is the value handed in, not one read back from the port.
    return value;
}

}  // namespace

void* malloc(u32 size) { return platform::allocate(size, platform::Allocation::atomic); }
void free(void* block) { platform::release(block); }
void* linux_kmalloc(u32 size) { return platform::allocate(size, platform::Allocation::may_sleep); }
void linux_kfree(void* block) { platform::release(block); }

void KdPrintf(const char* format, ...) {
    char text[512];
    std::va_list arguments;
    va_start(arguments, format);
    platform::format(text, sizeof text, format, arguments);
    va_end(arguments);
}

// The text goes in as an argument, not as the format, so a percent sign in it is never taken for a
// conversion.
void DbgPrint(const char* text) { KdPrintf("%s", text); }

void (*Debug_Printf)(const char* format, ...) = KdPrintf;

void linux_gettimeofday(platform::TimeOfDay& now) { now = platform::time_of_day(); }
u64 linux_rdtscll() { return platform::time_stamp_counter(); }
void linux_udelay(u32 microseconds) { platform::busy_wait(microseconds); }
void kudelay(u32 microseconds) { platform::busy_wait(microseconds); }

void kdelay(u16 milliseconds) {
    if (milliseconds == 0) return;
    if (platform::may_sleep()) {
        // Rounds up, so that a short wait never becomes zero jiffies: at 250 jiffies per second 1
        // ms gives (250 + 999) / 1000 = 1, where plain division would give 0.
        platform::sleep((milliseconds * platform::jiffies_per_second + 999) / 1000);
    } else {
        platform::busy_wait(milliseconds * 1000);
    }
}

void linux_schedule() { platform::reschedule(); }

const char* kCurrentComm() { return platform::current_name(); }

u8 k_inc(u16 port) { return port_in<u8>(port); }
u16 k_ins(u16 port) { return port_in<u16>(port); }
u32 k_inl(u16 port) { return port_in<u32>(port); }
u8 k_outc(u16 port, u8 value) { return port_out(port, value); }
u16 k_outs(u16 port, u16 value) { return port_out(port, value); }
u32 k_outl(u16 port, u32 value) { return port_out(port, value); }

}  // namespace k41
