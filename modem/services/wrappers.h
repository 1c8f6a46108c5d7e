// The runtime-library and operating-system calls that the pump, the library and the codec driver make.
#pragma once

#include "modem/common/types.h"
#include "platform/time.h"

namespace k41 {

// The areas must not overlap.
inline void* linux_memcpy(void* dst, const void* src, u32 size) { return __builtin_memcpy(dst, src, size); }
inline void* linux_memset(void* dst, int value, u32 size) { return __builtin_memset(dst, value, size); }

// Never sleeps. These two are k41's own: call them qualified wherever the host's may be in sight.
void* malloc(u32 size);
void free(void* block);

// May sleep.
void* linux_kmalloc(u32 size);
void linux_kfree(void* block);

// Debug text of the pump and the codec driver: formatted, for a debugger to look at, and never printed.
[[gnu::format(printf, 1, 2)]] void KdPrintf(const char* format, ...);
void DbgPrint(const char* text);

// The controller's debug output; once the probe has accepted a card it goes to the kernel log.
extern void (*Debug_Printf)(const char* format, ...);

void linux_gettimeofday(platform::TimeOfDay& now);
// No caller here for the next two: the codec driver waits with kudelay, and nothing reads the time-stamp counter.
u64 linux_rdtscll();
void linux_udelay(u32 microseconds);
void kudelay(u32 microseconds);

// Sleeps where the caller may sleep, and spins elsewhere.
void kdelay(u16 milliseconds);
void linux_schedule();

const char* kCurrentComm();

// I/O ports, 8, 16 and 32 bits wide. Each returns the value read or written.
// Nothing here calls them, as this card is reached through its memory window; they serve a card behind I/O ports.
u8 k_inc(u16 port);
u16 k_ins(u16 port);
u32 k_inl(u16 port);
u8 k_outc(u16 port, u8 value);
u16 k_outs(u16 port, u16 value);
u32 k_outl(u16 port, u32 value);

}  // namespace k41
