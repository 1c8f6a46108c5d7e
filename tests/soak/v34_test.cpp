// V.34 over many seeds.
#include <algorithm>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <vector>

#include "rig/line/channels.h"
#include "tests/support/soak_seeds.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace test;

rig::LineSettings random_line(u64 seed) {
    // Every third line is one of the test channels.
    if (seed % 3 == 0) return rig::test_channels[seed / 3 % std::size(rig::test_channels)].settings;
    std::mt19937_64 random(seed);
    const auto between = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
    return {.loss_db = between(3, 22),
            .noise_dbm = between(-75, -58),
            .delay_ms = between(8, seed % 4 ? 60 : 400),
            .band = {between(100, 350), between(3000, 3900), between(2000, 8000)},
            .near_echo_db = between(10, 30),
            .far_echo_db = between(8, 25),
            .clock_ppm = between(-100, 100),
            .carrier_offset_hz = between(-2, 2)};
}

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

// Each end's receive rates in a phase of data mode, and how long the phase held.
struct Phase {
    std::array<int, 2> rates;
    Duration held;
};

// The lower rates of a see-saw: when each end's rates lie within one step, and every phase with both ends at the
// lower held `time`.
std::optional<std::array<int, 2>> see_saw(const std::vector<Phase>& phases, Duration time) {
    std::array<int, 2> lowest{};
    for (int end = 0; end < 2; ++end) {
        const auto rates = phases | std::views::transform([&](const Phase& p) { return p.rates[end]; });
        const auto [low, high] = std::ranges::minmax(rates);
        if (high - low > k41::pump::v34_rate_step) return std::nullopt;
        lowest[end] = low;
    }
    if (!std::ranges::all_of(phases, [&](const Phase& p) { return p.rates != lowest || p.held >= time; }))
        return std::nullopt;
    return lowest;
}

std::array<int, 2> rates_of(V34Pair& pair) { return {receive_rate(pair.a), receive_rate(pair.b)}; }

// A line settles when it holds its rates for 40 s within five changes. A line on the border of two rates may instead
// see-saw between them: the receiver earns the step up, and its error there swings across the step-down point, which
// the rule for rising allows. That is accepted when each end keeps within one step, holds the lower for 30 s each
// time, and comes back to it. Returns how it settled, or nothing.
std::optional<std::string> settles(V34Pair& pair) {
    if (!pair.connect()) return std::nullopt;
    std::vector<Phase> phases;
    for (int changes = 0; changes < 5; ++changes) {
        const Duration start = pair.now();
        phases.push_back({rates_of(pair), {}});
        if (pair.holds_for(40_s)) return "held";
        phases.back().held = pair.now() - start;
        if (!pair.reconnects()) return std::nullopt;
    }
    const auto lower = see_saw(phases, 30_s);
    if (!lower || (rates_of(pair) != *lower && !pair.reconnects()) || rates_of(pair) != *lower) return std::nullopt;
    return "see-saws, from " + std::to_string((*lower)[0]) + " and " + std::to_string((*lower)[1]) +
           " bit/s to a step above";
}

TEST(V34Soak, RandomLinesSettleOnARateThatHolds) {
    const std::vector<u64> seeds = soak_seeds();
    int good = 0;
    for (const u64 seed : seeds) {
        V34Pair pair(random_line(seed), seed);
        const std::optional<std::string> how = settles(pair);
        if (how) ++good;
        if (how != "held") std::cout << "seed " << seed << " " << how.value_or("did not settle") << '\n';
    }
    std::cout << good << " of " << seeds.size() << "\n";
    EXPECT_EQ(good, static_cast<int>(seeds.size()));
}

}  // namespace
