// A hundred calls in each modulation up to V.32bis, over each of the lines and test channels in turn.
#include "tests/support/modulations.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "tests/support/call.h"

namespace {

using namespace test;

class HundredCalls : public testing::TestWithParam<ModulationCase> {};

// Seeds 1 to 100, or those listed in K41_SEEDS (as "9 29"), to look again at the calls that failed.
std::vector<u64> seeds() {
    std::vector<u64> seeds;
    if (const char* listed = std::getenv("K41_SEEDS")) {
        std::istringstream in(listed);
        for (u64 seed; in >> seed;) seeds.push_back(seed);
    } else {
        for (u64 seed = 1; seed <= 100; ++seed) seeds.push_back(seed);
    }
    return seeds;
}

TEST_P(HundredCalls, AtLeast99ConnectAndCarryData) {
    const ModulationCase& modulation = GetParam();
    const std::vector<u64> calls = seeds();
    int good = 0;
    for (const u64 seed : calls) {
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
    std::cout << modulation << ": " << good << " of " << calls.size() << '\n';
    // One call in a hundred may fail; a call looked at again must not.
    EXPECT_GE(good, calls.size() == 100 ? 99 : static_cast<int>(calls.size()));
}

INSTANTIATE_TEST_SUITE_P(, HundredCalls, testing::ValuesIn(modulations), testing::PrintToStringParamName());

}  // namespace
