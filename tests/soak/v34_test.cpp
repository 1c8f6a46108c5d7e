// V.34 over many seeds.
#include <random>

#include "rig/line/channels.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace test;

TEST(V34Soak, AtLeast99Of100FactoryCallsConnectAt33600) {
    int good = 0;
    for (u64 seed = 1; seed <= 100; ++seed) {
        // Only a different delay makes the far end's symbols arrive at a different instant.
        Call call({.delay_ms = 10 + static_cast<double>(seed) * 0.07}, "", seed);
        const std::string result = call.dial();
        if (result == "CONNECT 33600" && call.carries_both_ways(random_bytes(10000, seed)))
            ++good;
        else
            std::cout << "seed " << seed << ": failed after " << result << '\n';
    }
    std::cout << good << " of 100\n";
    EXPECT_GE(good, 99);
}

// Without error control the default line's distortion and clicks make an error event a minute or two each way at
// 33600 bit/s: every byte arrives, and the errors come as no more than three short events a minute.
TEST(V34Soak, TenMinutesEachWayLoseNoByte) {
    V34Pair pair;
    ASSERT_TRUE(pair.connect());
    EXPECT_TRUE(pair.carries_both_ways_but_for_bursts(random_bytes(600 * 3360), 30));
    for (PumpEnd* end : pair.ends()) EXPECT_EQ(receive_rate(*end), 33600);
}

TEST(V34Soak, RandomLinesSettleOnARateThatHolds) {
    int good = 0;
    for (u64 seed = 1; seed <= 100; ++seed) {
        std::mt19937_64 random(seed);
        const auto between = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
        rig::LineSettings line = {.loss_db = between(3, 22),
                                  .noise_dbm = between(-75, -58),
                                  .delay_ms = between(8, seed % 4 ? 60 : 400),
                                  .band = {between(100, 350), between(3000, 3900), between(2000, 8000)},
                                  .near_echo_db = between(10, 30),
                                  .far_echo_db = between(8, 25),
                                  .clock_ppm = between(-100, 100),
                                  .carrier_offset_hz = between(-2, 2)};
        // Every third line is one of the test channels instead.
        if (seed % 3 == 0) line = rig::test_channels[seed / 3 % std::size(rig::test_channels)].settings;
        V34Pair pair(line, seed);
        // A line on the border of two rates may step once or twice.
        bool holds = false;
        if (pair.connect())
            for (int steps = 0; steps <= 4 && !(holds = pair.holds_for(40_s)) && pair.reconnects();) ++steps;
        if (holds)
            ++good;
        else
            std::cout << "seed " << seed << " did not settle\n";
    }
    std::cout << good << " of 100\n";
    EXPECT_EQ(good, 100);
}

}  // namespace
