// A hundred calls for each pair of unlike settings: both ways round, with up to 25 dB of loss, 300 ms and 100 ppm.
#include <random>

#include "tests/support/meetings.h"

namespace {

using namespace test;

class HundredMeetings : public testing::TestWithParam<Meeting> {};

TEST_P(HundredMeetings, AtLeast99FindTheCommonModulation) {
    int good = 0;
    for (u64 seed = 1; seed <= 100; ++seed) {
        // A generator for each seed ties the line to that seed alone, so one failed call can be
        // run again by itself.
        std::mt19937_64 random(seed);
        // Moves in thousandths of the span and never reaches high: between(6, 25) with a draw of
        // 500 gives 6 + 9.5 = 15.5.
        const auto between = [&](int low, int high) {
            return low + static_cast<double>(random() % 1000) * (high - low) / 1000;
        };
        const rig::LineSettings line = {
            .loss_db = between(6, 25), .delay_ms = between(1, 300), .clock_ppm = between(-100, 100)};
        // The seed's parity chooses which way round, fifty calls each. A failure is counted and
        // not asserted, so the loop goes on.
        const testing::AssertionResult result = meet(GetParam(), seed % 2, line, seed);
        if (result) {
            ++good;
        } else {
            std::cout << "seed " << seed << ", " << line.loss_db << " dB, " << line.delay_ms
                      << " ms: " << result.message() << '\n';
        }
    }
    std::cout << GetParam() << ": " << good << " of 100\n";
    EXPECT_GE(good, 99);
}

INSTANTIATE_TEST_SUITE_P(, HundredMeetings, testing::ValuesIn(meetings), testing::PrintToStringParamName());

}  // namespace
