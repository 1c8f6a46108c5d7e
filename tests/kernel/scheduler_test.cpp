// The rig's kernel must catch what a real one would punish.
#include <gtest/gtest.h>

#include "platform/memory.h"
#include "rig/kernel/machine.h"

namespace {

using namespace k41::literals;
using namespace platform;

class Kernel : public testing::Test {
protected:
    rig::Clock clock;
    rig::Machine machine{clock};
    // The last number is the lock's place in the order: a lock with a lower number may not be
    // taken while one with a higher number is held.
    Spinlock outer{"outer", Excludes::bottom_halves, 1}, inner{"inner", Excludes::interrupts, 2};
};

using KernelDeathTest = Kernel;

TEST_F(KernelDeathTest, BrokenLockRulesStopTheRun) {
    const auto holding = [&](Spinlock& spinlock, std::function<void()> action) {
        machine.call([&] {
            lock(spinlock);
            action();
        });
    };
    // Each death happens in a child process, so the lock left held there does not disturb the
    // checks that follow.
    EXPECT_DEATH(holding(outer, [&] { lock(outer); }), "outer was taken twice");
    EXPECT_DEATH(holding(inner, [&] { lock(outer); }), "outer was taken inside inner");
    EXPECT_DEATH(holding(inner, [] { platform::sleep(1); }), "sleeping under the spinlock inner");
    EXPECT_DEATH(holding(inner, [] { allocate(1, Allocation::may_sleep); }), "sleeping under the spinlock inner");

    const auto takes_lock = [](int, std::uintptr_t spinlock) {
        lock(*reinterpret_cast<Spinlock*>(spinlock));
        return IrqResult::handled;
    };
    machine.scheduler.add_handler(takes_lock, 3, reinterpret_cast<std::uintptr_t>(&outer));
    EXPECT_DEATH(machine.scheduler.raise_irq(3), "outer is not safe in an interrupt");
}

int expiries = 0;
// The ticker starts itself again for the next jiffy each time it runs, so it counts jiffies for as
// long as it is allowed to run.
Timer ticker{[] {
    ++expiries;
    start_timer(ticker, jiffies() + 1);
}};

TEST_F(Kernel, ATimerWaitsForTheLockThatKeepsItAway) {
    machine.call([&] {
        expiries = 0;
        start_timer(ticker, jiffies() + 1);
        lock(outer);
        busy_wait(20'000);
        EXPECT_EQ(expiries, 0);
        unlock(outer);
        // The ticker ran once however long the lock was held, since it is started again only by
        // running. The second of sleep then adds about 300 to this 1.
        EXPECT_EQ(expiries, 1);
        platform::sleep(jiffies_per_second);
        EXPECT_NEAR(expiries, 301, 1);
    });
}

TEST_F(Kernel, OnlyAShakenTaskIsOvertakenBetweenItsLocks) {
    const auto overtakings = [&] {
        int count = 0;
        machine.call([&] {
            start_timer(ticker, jiffies() + 1);
            for (int round = 0; round < 10'000; ++round) {
                // The sleeps let time pass and timers run outside the measured part. `before` is
                // read after them, so their expiries are not counted.
                if (round % 100 == 0) platform::sleep(3);
                const int before = expiries;
                lock(inner);
                unlock(inner);
                count += expiries != before;
            }
        });
        return count;
    };
    EXPECT_EQ(overtakings(), 0);
    machine.scheduler.shake(1);
    EXPECT_GT(overtakings(), 10);
}

}  // namespace
