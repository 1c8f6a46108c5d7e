#include "modem/services/locks.h"

#include <array>

#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/sync.h"

namespace k41 {
namespace {

enum Level { timer, pump, queue };

platform::Mutex pass_lock{"clm_bg"};
platform::Semaphore persistence_lock;
std::array<platform::Semaphore, raw(ExclusiveId::spare) + 1> exclusives;

platform::Semaphore* exclusive(ExclusiveId id) {
    const bool valid = (id >= ExclusiveId::hex_dump_0 && id <= ExclusiveId::tx_window) ||
                       id == ExclusiveId::command_mailbox || id == ExclusiveId::spare;
    return valid ? &exclusives[raw(id)] : nullptr;
}

void kdisable_irq() { platform::mask_interrupts(); }
void kenable_irq() { platform::unmask_interrupts(); }

}  // namespace

#define K41_DEFINE_LOCK(name, prefix, excludes, level)                                 \
    static platform::Spinlock name##_lock{#name, platform::Excludes::excludes, level}; \
    void prefix##AcquireLock_##name() { platform::lock(name##_lock); }                 \
    void prefix##ReleaseLock_##name() { platform::unlock(name##_lock); }
K41_SPINLOCKS(K41_DEFINE_LOCK)

void linux_MT_AcquireLock_clm_bg() { platform::lock(pass_lock); }
void linux_MT_ReleaseLock_clm_bg() { platform::unlock(pass_lock); }

// The transmit list is only ever touched inside the line-interrupt bracket.
void linux_MT_AcquireLock_transmit_que() {}
void linux_MT_ReleaseLock_transmit_que() {}

void line_disable_interrupts() { kdisable_irq(); }
void line_enable_interrupts() { kenable_irq(); }

bool sys_intr_disabled = false;

void disable_int() {
    kdisable_irq();
    sys_intr_disabled = true;
}

void enable_int() {
    sys_intr_disabled = false;
    kenable_irq();
}

void disable_processor_interrupts() { disable_int(); }
void enable_processor_interrupts() { enable_int(); }

bool linux_QMTGetExclusive(ExclusiveId id) {
    if (auto* semaphore = exclusive(id)) return platform::try_down(*semaphore);
    platform::log("linux_QMTGetExclusive error %d\n", raw(id));
    return false;
}

void linux_QMTFreeExclusive(ExclusiveId id) {
    if (auto* semaphore = exclusive(id)) return platform::up(*semaphore);
    platform::log("linux_QMTFreeExclusive error %d\n", raw(id));
}

void down_exec_reg_sem() { platform::down(persistence_lock); }
void up_exec_reg_sem() { platform::up(persistence_lock); }

}  // namespace k41
