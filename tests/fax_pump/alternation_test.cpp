// The fax receiver's test for a training alternation, on steady signals at two samples a symbol: the lines of a period
// of four samples must hold most of the energy (measure 1), and not all of it at the carrier (measure 2).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "modem/datapump/fax/alternation.h"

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
        std::normal_distribution<double> unit;  // scaled here, as a distribution may not have a deviation of 0
        const auto gaussian = [&](std::mt19937& random) { return noise / std::numbers::sqrt2 * unit(random); };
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

// An alternation at the AGC's level, 5 Hz off its carrier, through noise; from the sample `reversed_from` on, it is a
// symbol later.
struct AlternationSignal {
    double carrier, edge;
    int reversed_from = 1 << 30;
    std::mt19937 random{7};
    std::normal_distribution<double> noise{0, 300};
    int n = 0;

    Iq next() {
        const double offset = 2 * std::numbers::pi * 5 / 4800 * n;
        // Both edges, a quarter of a turn apart.
        const double turn = std::numbers::pi / 2 * (n + (n >= reversed_from ? 2 : 0));
        ++n;
        const double i = carrier + edge * (std::cos(turn) + std::sin(turn)),
                     q = edge * (std::sin(turn) + std::cos(turn));
        return {static_cast<i32>(i * std::cos(offset) - q * std::sin(offset) + noise(random)),
                static_cast<i32>(i * std::sin(offset) + q * std::cos(offset) + noise(random))};
    }
};

// The trackers hold each line at one magnitude and on the real axis while the alternation lasts, and its reversal
// shows as the lines falling, which declares the start some symbols later; V.27ter has no carrier line to watch.
TEST(FaxAlternation, TrackersHoldTheLinesAndSeeTheirReversal) {
    for (const auto& [family, carrier] :
         {std::pair{Family::v29, 2000.0}, {Family::v17, 2500.0}, {Family::v27ter, 0.0}}) {
        SCOPED_TRACE(static_cast<int>(family));
        constexpr int reversal = 200;
        AlternationSignal signal{carrier, 2000, 2 * reversal};
        EqualiserLine line;
        AlternationDetector detector;
        const auto symbol = [&] {
            for (int half = 0; half < 2; ++half) line.push(signal.next());
            detector.AltDetect(line, family);
        };
        detector.set_speeds(4096, 0);
        for (int n = 0; n < 60; ++n) symbol();
        detector.start_line_gains();
        symbol();
        detector.start_line_phases();
        detector.set_tracker_speed(0x4000);
        for (int n = 0; n < 40; ++n) symbol();
        for (int k = family == Family::v27ter ? 1 : 0; k < 3; ++k) {
            const LineTracker& tracker = detector.tracker(k);
            EXPECT_NEAR(tracker.magnitude[0].root, AlternationDetector::line_target, 1500) << k;
            EXPECT_GT(tracker.tracked[0].i, 3 * AlternationDetector::line_target / 4) << k;
        }
        EXPECT_TRUE(detector.AltCheck2(family));

        detector.restart_start_detection();
        int declared = 0;
        for (int n = 0; n < reversal - 101 + 30 && declared == 0; ++n) {
            detector.AltSlowdown(family);
            symbol();
            detector.DoMaxes(n < 20 ? 1 : 2);
            if (detector.Strtdet(family)) declared = 101 + n + 1;
        }
        EXPECT_GE(declared, reversal + 4);
        EXPECT_LE(declared, reversal + 24);
    }
}

}  // namespace
