// The named locks, the exclusive resources and the bracket that keeps the line-data callback out.
//
// Order, outermost first: the controller pass (a sleeping lock), the 10 ms timer or the pump, then one ring or queue.
// The callback reaches the rings and queues from the codec interrupt, so their locks all hold interrupts off.
//
//     const Guard guard(locks::dte_tx_buffer);
#pragma once

#include <atomic>

#include "modem/common/types.h"

namespace k41 {

struct NamedLock {
    void (*acquire)();
    void (*release)();
};

// clang-format off
//    name             prefix     keeps away     level
#define K41_SPINLOCKS(X)                               \
    X(timer_task,      linux_MT_, bottom_halves, timer) \
    X(mt_dsp,          linux_MT_, interrupts,    pump)  \
    X(data_to_user,    linux_,    bottom_halves, queue) \
    X(rts1,            linux_,    bottom_halves, queue) \
    X(emptied_que,     linux_MT_, interrupts,    queue) \
    X(received_que,    linux_MT_, interrupts,    queue) \
    X(acu_tx_buffer,   linux_MT_, interrupts,    queue) \
    X(acu_rx_buffer,   linux_MT_, interrupts,    queue) \
    X(dte_tx_buffer,   linux_MT_, interrupts,    queue) \
    X(dte_rx_buffer,   linux_MT_, interrupts,    queue) \
    X(dce_tx_buffer,   linux_MT_, interrupts,    queue) \
    X(dce_rx_buffer,   linux_MT_, interrupts,    queue) \
    X(LAPMemptied_que, linux_MT_, interrupts,    queue) \
    X(LAPMtx_que,      linux_MT_, interrupts,    queue) \
    X(LAPMrx_que,      linux_MT_, interrupts,    queue) \
    X(PortQOut,        linux_MT_, interrupts,    queue) \
    X(PortQIn,         linux_MT_, interrupts,    queue)
// clang-format on

#define K41_DECLARE_LOCK(name, prefix, ...)                                                  \
    void prefix##AcquireLock_##name();                                                       \
    void prefix##ReleaseLock_##name();                                                       \
    namespace locks {                                                                        \
    inline constexpr NamedLock name{prefix##AcquireLock_##name, prefix##ReleaseLock_##name}; \
    }
K41_SPINLOCKS(K41_DECLARE_LOCK)
K41_DECLARE_LOCK(clm_bg, linux_MT_, sleeping)
// Guards nothing, and nothing here takes it: it stays for line code that brackets its transmit queue with it.
K41_DECLARE_LOCK(transmit_que, linux_MT_, nothing)
#undef K41_DECLARE_LOCK

class [[nodiscard]] Guard {
public:
    explicit Guard(const NamedLock& lock) : release_(lock.release) { lock.acquire(); }
    ~Guard() { release_(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    void (*release_)();
};

// Between these the line-data callback runs neither from the interrupt nor from the pump's tasklet. They nest, may
// be used in any context, and nothing between them may sleep.
void line_disable_interrupts();
void line_enable_interrupts();

namespace locks {
inline constexpr NamedLock line_interrupts{line_disable_interrupts, line_enable_interrupts};
}

// The same, and sys_intr_disabled says so.
// Nothing here calls these four, so the flag stays false; they are for code that must mask all interrupts.
void disable_processor_interrupts();
void enable_processor_interrupts();
void disable_int();
void enable_int();
extern bool sys_intr_disabled;

// Resources that are taken without blocking: whoever does not get one reports that it is busy.
enum class ExclusiveId {
    hex_dump_0 = 0,
    hex_dump_1 = 1,
    hex_dump_2 = 2,
    hex_dump_3 = 3,
    acu_transmit = 4,
    rx_window = 5,
    tx_window = 6,
    command_mailbox = 8,
    spare = 9,
};

[[nodiscard]] bool linux_QMTGetExclusive(ExclusiveId id);
void linux_QMTFreeExclusive(ExclusiveId id);

// The persistence request lock; it sleeps.
void down_exec_reg_sem();
void up_exec_reg_sem();

inline void QY_atomic_inc(i32& counter) { ++std::atomic_ref(counter); }
inline void QY_atomic_dec(i32& counter) { --std::atomic_ref(counter); }
inline i32 QY_atomic_get(i32& counter) { return std::atomic_ref(counter).load(); }
inline void QY_atomic_set(i32& counter, i32 value) { std::atomic_ref(counter).store(value); }

}  // namespace k41
