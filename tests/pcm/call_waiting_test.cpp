/*
 * Feeds the call waiting detector synthetic tones with noise, in blocks of 96 samples at 9600 a
 * second, and checks its verdict after each block. The detector works in memory that must be
 * allocated before it is opened and is freed after the last case.
 */
#include "modem/datapump/pcm/call_waiting.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>

namespace {

using namespace k41::pump;

TEST(CallWaitingDetector, TellsTheAlertTonesFromDataAndOtherTones) {
    // A lone tone must lie in the single-tone range and be loud enough, while 2130 Hz counts only
    // together with 2750 Hz. A frequency of 0 adds nothing, as its sine stays 0.
    const struct {
        double first_hz, second_hz, amplitude, noise;
        CwResult result;
    } cases[] = {
        {440, 0, 2000, 20, CwResult::single_tone}, {440, 0, 200, 20, CwResult::nothing},
        {1200, 0, 2000, 20, CwResult::nothing},    {2130, 2750, 2000, 20, CwResult::dual_tone},
        {2130, 0, 2000, 20, CwResult::nothing},    {0, 0, 0, 3000, CwResult::nothing},
    };
    V92WorkMem memory;
    ASSERT_TRUE(V92InitAlloc(memory));
    for (const auto& [first_hz, second_hz, amplitude, noise, expected] : cases) {
        CwDetState detector{.single_tone = {300, 600}, .dual_tone = {2130, 2750}};
        CwDetOpen(detector, memory, 9600);
        std::mt19937 random(1);
        std::normal_distribution<double> gaussian(0, noise);
        // The angle runs on from block to block, so the tones have no jump at the block edges.
        double angle = 0;
        for (int block = 0; block < 100; ++block) {
            std::array<i16, 96> samples;
            for (i16& sample : samples) {
                angle += 2 * std::numbers::pi / 9600;
                sample = static_cast<i16>(amplitude * (std::sin(angle * first_hz) + std::sin(angle * second_hz)) +
                                          gaussian(random));
            }
            const CwResult result = CWDetect(samples, detector, CwMode::pcm);
            // The first four blocks, 40 ms, may give any verdict while the detector settles.
            ASSERT_TRUE(block < 4 || result == expected)
                << first_hz << " Hz, block " << block << ": " << static_cast<int>(result);
        }
    }
    V92Free(memory);
}

}  // namespace
