// The pacing of k41's clock, on made-up readings of the real one.
#include "programs/k41/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Clock = Pacer::Clock;

TEST(Pacer, KeepsTimeAndSaysWhenTheMachineIsTooBusyForIt) {
    const Clock::time_point start{};
    Pacer pacer(10ms, 2, start);
    Clock::time_point now = start;
    for (int step = 1; step <= 100; ++step, now += 1ms) {
        ASSERT_EQ(pacer.next(now), start + step * 5ms) << "a quick step waits for its turn";
        EXPECT_FALSE(pacer.report());
    }

    // Stalls within the catch-up are made up; longer ones are lost, and reported once they come to a quarter second.
    const Clock::time_point due = pacer.next(now += 40ms);
    EXPECT_EQ(due, start + 505ms);
    EXPECT_FALSE(pacer.report());
    now = due + 150ms;
    EXPECT_EQ(pacer.next(now), now - 50ms) << "no rush for what was lost";
    EXPECT_FALSE(pacer.report()) << "95 ms lost";
    now += 200ms;
    pacer.next(now);
    const auto line = pacer.report();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("0.3 s behind real time"), std::string::npos) << *line;
    EXPECT_FALSE(pacer.report()) << "said once";
}

// Time lost while the clock waited for a process, while k41 was stopped, or in one leap of the clock that the pacer
// reads is said in its own words, and a slow machine's in its own.
TEST(Pacer, SaysWhyTheClockFellBehind) {
    const struct {
        Clock::duration gap;
        Clock::duration held;
        bool stopped;
        const char* said;
    } stalls[] = {
        {400ms, 0ms, false, "the machine is too busy"},
        {1500ms, 1500ms, false, "it stood waiting for a persistence process"},
        {5s, 0ms, true, "k41 was stopped"},
        {5s, 0ms, false, "5.0 s passed in one step"},
    };
    for (const auto& [gap, held, stopped, said] : stalls) {
        const Clock::time_point start{};
        Pacer pacer(10ms, 1, start);
        const Clock::time_point now = start + 10ms + gap;
        pacer.next(start + 10ms);
        pacer.next(now, held, stopped);
        std::string lines;
        while (const auto line = pacer.report()) lines += *line + "\n";
        EXPECT_NE(lines.find(said), std::string::npos) << lines;
        EXPECT_EQ(std::ranges::count(lines, '\n'), 1) << lines;
    }
}

}  // namespace
