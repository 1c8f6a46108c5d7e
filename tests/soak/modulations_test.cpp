// A hundred calls in each modulation up to V.32bis, over each of the lines and test channels in turn.
#include "tests/support/modulations.h"

#include "tests/support/call.h"

namespace {

using namespace test;

class HundredCalls : public testing::TestWithParam<ModulationCase> {};

TEST_P(HundredCalls, AtLeast99ConnectAndCarryData) {
    const ModulationCase& modulation = GetParam();
    int good = 0;
    for (u64 seed = 1; seed <= 100; ++seed) {
        const LineCase turn = line_for_seed(seed);
        const LineCase& line = must_work(modulation, turn) ? turn : lines[0];
        // Only a different delay makes the far end's symbols arrive at a different instant.
        rig::LineSettings settings = line.settings;
        settings.delay_ms += static_cast<double>(seed) * 0.07;

        Call call(settings, modulation.setting(), seed);
        const std::string result = call.dial();
        if (connects_within_reach(result, modulation, line) &&
            call.carries_both_ways(random_bytes(modulation.answerer_bps / 4, seed)))
            ++good;
        else
            std::cout << "seed " << seed << ", " << line.name << ": failed after " << result << '\n';
    }
    std::cout << modulation << ": " << good << " of 100\n";
    EXPECT_GE(good, 99);
}

INSTANTIATE_TEST_SUITE_P(, HundredCalls, testing::ValuesIn(modulations), testing::PrintToStringParamName());

}  // namespace
