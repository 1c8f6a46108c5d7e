// The V.34 receiver's parts on their own: the gain control, the signal detector and the phase corrector.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "modem/datapump/v34/rx/demodulator.h"
#include "modem/datapump/v34/rx/tracking.h"
#include "tests/support/bit_errors.h"

namespace {

using namespace k41;
using namespace k41::pump;
using test::rms;

PackedCplx16 turned(double amplitude, double angle) {
    return {static_cast<i16>(std::lround(amplitude * std::cos(angle))),
            static_cast<i16>(std::lround(amplitude * std::sin(angle)))};
}

constexpr double degrees = std::numbers::pi / 180;

TEST(V34Detector, CountsRepetitionAndToneApart) {
    struct Case {
        const char* name;
        PackedCplx16 (*signal)(int n);
        int least_repetitions, most_repetitions;
        int least_tone, most_tone;
    };
    static std::mt19937 random(1);
    const Case cases[] = {
        {"constant", [](int) { return cplx16(6000, -3000); }, 390, 400, 0, 0},
        {"noise", [](int) { return cplx16(random() % 16001 - 8000, random() % 16001 - 8000); }, 0, 0, 0, 10},
        {"tone turning by 60 degrees", [](int n) { return turned(8000, 60 * degrees * n); }, 0, 0, 150, 400},
        // In the sector of S's lines the count goes below zero, and on for as long as the tone lasts; what follows
        // without a tone leaves it there.
        {"tone turning by -100 degrees", [](int n) { return turned(8000, -100 * degrees * n); }, 0, 0, -400, -150},
        {"that tone, and then noise",
         [](int n) {
             return n < 300 ? turned(8000, -100 * degrees * n)
                            : cplx16(random() % 16001 - 8000, random() % 16001 - 8000);
         },
         0, 0, -150, -80},
    };
    for (const auto& [name, signal, least_repetitions, most_repetitions, least_tone, most_tone] : cases) {
        V34ToneDetectorState detector{};
        for (int n = 0; n < 400; ++n) V34ToneDetectorRun(detector, signal(n));
        EXPECT_GE(detector.repetitions, least_repetitions) << name;
        EXPECT_LE(detector.repetitions, most_repetitions) << name;
        EXPECT_GE(detector.tone, least_tone) << name;
        EXPECT_LE(detector.tone, most_tone) << name;
    }
}

TEST(V34GainControl, FollowsTheLevelOnlyWhenLetGoAndThereIsASignal) {
    constexpr i32 target_power = 8780402;
    const auto sine = [](int n, double amplitude) { return static_cast<i16>(amplitude * std::sin(0.7 * n)); };

    // Held, it scales by its gain but keeps its power estimate up to date.
    CmnAgcState agc;
    CMNAGCOpen(agc, 0, 0x4000);
    std::vector<i16> out(4000);
    for (int n = 0; n < std::ssize(out); ++n) out[n] = CMNAGCRun(agc, sine(n, 20000));
    EXPECT_EQ(std::pair(agc.exponent, agc.mantissa), std::pair(0, 0x4000));
    EXPECT_NEAR(rms(std::span(out).last(1000)), 20000 / std::sqrt(8.0), 30);
    EXPECT_NEAR(agc.power, 5e7, 5e6);

    // An input whose short mean stays near zero is taken for no signal.
    CMNAGCOpen(agc, 0, 0x4000);
    agc.step = 0x70000000;
    for (int n = 0; n < 4000; ++n) CMNAGCRun(agc, n % 2 ? 1000 : -1000);
    EXPECT_EQ(std::pair(agc.exponent, agc.mantissa), std::pair(0, 0x4000));
    EXPECT_NEAR(agc.power, 500 * 500, 1000);

    // A signal, loud or faint, comes out at the target power; the exponent takes the gain's range.
    for (const double amplitude : {30000.0, 1500.0}) {
        CMNAGCOpen(agc, 0, 0x4000);
        agc.step = 0x70000000;
        for (int n = 0; n < 40000; ++n) {
            out[n % out.size()] = CMNAGCRun(agc, sine(n, amplitude));
            ASSERT_GE(agc.mantissa, 0x3000) << amplitude;
            ASSERT_LE(agc.mantissa, 0x6000) << amplitude;
        }
        EXPECT_NEAR(rms(out), std::sqrt(target_power), 0.1 * std::sqrt(target_power)) << amplitude;
    }
}

TEST(V34FrontEnd, TheHumFilterBlocksDcAndPassesTheBand) {
    HumFilterState hum;
    std::vector<i16> steady(4000, 8000), tone(4000);
    V34HumRun(hum, steady);
    EXPECT_LE(std::abs(steady.back()), 1);

    hum = {};
    for (int n = 0; n < std::ssize(tone); ++n) tone[n] = static_cast<i16>(8000 * std::sin(0.7 * n));
    V34HumRun(hum, tone);
    EXPECT_NEAR(rms(std::span(tone).last(1000)) / (8000 / std::sqrt(2.0)), 0.9, 0.1);
}

// S repeats every two symbols and S-bar is S turned over, so the likeness to four symbols back changes sign as S-bar
// comes in, and again when the line holds only S-bar.
TEST(V34FrontEnd, TheCorrelatorFindsTheTurnFromSToSBar) {
    V34DemodState demodulator{};
    EqCorrelator(demodulator);
    std::vector<int> turns;
    for (int symbol = 0; symbol < 40; ++symbol) {
        for (int k = 0; k < v34_samples_per_symbol; ++k) {
            const PackedCplx16 s = turned(5000, 2 * std::numbers::pi * (3 * symbol + k) / 6);
            demodulator.filtered.push(symbol < 20 ? s : cplx16(-s.re, -s.im));
        }
        if (EqCorrelator(demodulator)) turns.push_back(symbol);
    }
    EXPECT_EQ(turns, (std::vector<int>{20, 24}));
}

// Symbols on a carrier whose phase wobbles, as a line's jitter makes it: the loop takes the offset out, and the
// predictor the wobble, unless it is frozen.
TEST(V34PhaseCorrector, PredictsJitterUnlessFrozen) {
    const auto residual_degrees = [](bool frozen) {
        V34PhaseCorrector corrector{};
        EXPECT_TRUE(corrector.jitter.allocate(v34_jitter_shape));
        V34PhaseCorrectorOpen(corrector);
        corrector.pll.gains = {2684354, 447392};
        corrector.jitter.set_step(300);
        corrector.frozen = frozen;

        std::array<V34RxSymbol, 2> slots{};
        const PackedCplx16 point = {3000, 3000};
        double squared = 0;
        for (int n = 0; n < 12000; ++n) {
            const double wobble = 20 * degrees * std::sin(2 * std::numbers::pi * n / 24.0);
            V34RxSymbol& slot = slots[n % 2];
            slot.reference = point;  // as a perfect slicer would decide it
            V34PhaseCorrectorRun(corrector, slot, turned(std::hypot(3000, 3000), 45 * degrees - wobble));
            if (frozen) {
                EXPECT_EQ(slot.corrected, slot.rotated) << n;
            }
            const double error = std::arg(std::complex<double>(slot.corrected.re, slot.corrected.im)) - 45 * degrees;
            if (n >= 10000) squared += error * error / 2000;
        }
        corrector.jitter.release();
        return std::sqrt(squared) / degrees;
    };
    const double frozen = residual_degrees(true), predicting = residual_degrees(false);
    EXPECT_GT(frozen, 5);
    EXPECT_LT(predicting, frozen / 2);
}

}  // namespace
