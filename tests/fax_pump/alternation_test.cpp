// The fax receiver's test for a training alternation, on steady signals at two samples a symbol: the lines of a period
// of four samples must hold most of the energy (measure 1), and not all of it at the carrier (measure 2).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "modem/fax/pump/alternation.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::fax;

TEST(FaxAlternation, IsKnownByItsLinesAgainstNoiseAndPlainTones) {
    // At the AGC's level, about 4000 a sample. An edge line 20 dB under the carrier still makes an alternation.
    const struct {
        const char* name;
        double carrier, edge, noise;  // amplitudes of the line at the carrier, of one edge line, of white noise
        bool alternation;
    } signals[] = {
        {"alternation", 2000, 3500, 0, true},         {"weak edges", 4000, 400, 0, true},
        {"through noise", 2000, 3500, 800, true},     {"plain tone", 4000, 0, 0, false},
        {"tone with noise", 4000, 0, 400, false},     {"noise", 0, 0, 4000, false},
        {"buried in noise", 1000, 1750, 4000, false},
    };
    for (const auto& [name, carrier, edge, noise, alternation] : signals) {
        std::mt19937 random(5);
        std::normal_distribution<double> gaussian(0, noise / std::numbers::sqrt2);
        EqualiserLine line;
        AlternationDetector detector;
        for (int n = 0; n < 400; ++n) {
            const double turn = std::numbers::pi / 2 * n;
            line.push({static_cast<i32>(carrier + edge * std::cos(turn) + gaussian(random)),
                       static_cast<i32>(edge * std::sin(turn) + gaussian(random))});
            if (n % 2) detector.AltDetect(line, Family::v29);
        }
        EXPECT_EQ(detector.AltCheck1(), alternation)
            << name << ": measure 1 " << detector.measure1() << ", measure 2 " << detector.measure2();
    }
}

// One Newton step a call: the root follows its value, and when the value jumps the exponent catches up first.
TEST(FaxAlternation, SquareRootsFollowTheirValues) {
    Isqrt tracker;
    for (const i32 value : {1 << 24, 1 << 30, 40'000, 0}) {
        tracker.value = value;
        for (int call = 0; call < 60; ++call) tracker.step();
        EXPECT_NEAR(tracker.root, std::sqrt(value), 2 + std::sqrt(value) / 200) << value;
    }
}

}  // namespace
