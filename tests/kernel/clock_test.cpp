// Everything on the rig is ordered by its clock: events in time order, and those due together in the order set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "rig/kernel/clock.h"

namespace {

using namespace k41::literals;

// Many alarms set, set again and cancelled at random, among them from inside the events, against a plain list of
// what is due.
TEST(Clock, RunsEventsInTimeOrderAndTiesInTheOrderSet) {
    struct Due {
        rig::Ticks time;
        std::uint64_t order;
        int alarm;
    };
    rig::Clock clock;
    std::mt19937_64 random(7);
    std::vector<Due> due;  // what each pending alarm is to do, by the test's own reckoning
    std::vector<int> ran, expected;
    std::uint64_t order = 0;
    std::vector<std::unique_ptr<rig::Clock::Alarm>> alarms;

    const auto forget = [&](int alarm) { std::erase_if(due, [&](const Due& d) { return d.alarm == alarm; }); };
    const auto set = [&](int alarm, rig::Ticks time) {
        forget(alarm);
        time = std::max(time, clock.now());
        due.push_back({time, order++, alarm});
        alarms[alarm]->set(time);
    };
    const auto next_expected = [&] {
        const auto first = std::ranges::min_element(
            due, [](const Due& a, const Due& b) { return std::pair(a.time, a.order) < std::pair(b.time, b.order); });
        expected.push_back(first->alarm);
        due.erase(first);
    };
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        alarms.push_back(std::make_unique<rig::Clock::Alarm>(clock, [&, i] {
            ran.push_back(i);
            next_expected();
            // A few events set others, some for the same moment.
            if (random() % 3 == 0) set(static_cast<int>(random() % count), clock.now() + random() % 3 * 1000);
        }));
    }
    for (int round = 0; round < 50; ++round) {
        for (int step = 0; step < 40; ++step) {
            const int alarm = static_cast<int>(random() % count);
            if (random() % 4 == 0) {
                forget(alarm);
                alarms[alarm]->cancel();
            } else {
                set(alarm, clock.now() + random() % 5 * 500);
            }
        }
        clock.run_for(1_ms);
    }
    clock.run_for(1_s);
    EXPECT_TRUE(due.empty());
    EXPECT_EQ(ran, expected);
    EXPECT_GT(ran.size(), 1000U);
}

}  // namespace
