// The V.34 receiver's parts on their own: the gain control, the signal detector and the phase corrector.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "modem/datapump/v34/rx/demodulator.h"
#include "modem/datapump/v34/rx/fast_equaliser.h"
#include "modem/datapump/v34/rx/tracking.h"
#include "modem/datapump/v34/tx/transmitter.h"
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
// predictor the wobble, unless it is frozen. A real line's few degrees of jitter, at the small steps of training and
// of data, are learnt as well as a large one: the errors that teach the predictor are then a fraction of a degree.
TEST(V34PhaseCorrector, PredictsJitterUnlessFrozen) {
    struct Case {
        double peak_degrees;
        double symbols_per_cycle;
        int step;
        int symbols;
        double most_left;  // of the frozen corrector's error
    };
    const Case cases[] = {
        {20, 24, 300, 12000, 0.5},
        {1.5, 3429 / 60.0, 70, 40000, 0.3},   // the default line's jitter, at the step of training
        {1.5, 3429 / 60.0, 10, 200000, 0.3},  // and at the step of data
    };
    for (const auto& [peak, period, step, symbols, most_left] : cases) {
        const auto residual_degrees = [&](bool frozen) {
            V34PhaseCorrector corrector{};
            EXPECT_TRUE(corrector.jitter.allocate(v34_jitter_shape));
            V34PhaseCorrectorOpen(corrector);
            corrector.pll.gains = {2684354, 447392};
            corrector.jitter.set_step(step);
            corrector.frozen = frozen;

            std::array<V34RxSymbol, 2> slots{};
            const PackedCplx16 point = {3000, 3000};
            double squared = 0;
            constexpr int measured = 2000;
            for (int n = 0; n < symbols; ++n) {
                const double wobble = peak * degrees * std::sin(2 * std::numbers::pi * n / period);
                V34RxSymbol& slot = slots[n % 2];
                slot.reference = point;  // as a perfect slicer would decide it
                V34PhaseCorrectorRun(corrector, slot, turned(std::hypot(3000, 3000), 45 * degrees - wobble));
                if (frozen) {
                    EXPECT_EQ(slot.corrected, slot.rotated) << n;
                }
                const double error =
                    std::arg(std::complex<double>(slot.corrected.re, slot.corrected.im)) - 45 * degrees;
                if (n >= symbols - measured) squared += error * error / measured;
            }
            corrector.jitter.release();
            return std::sqrt(squared) / degrees;
        };
        const double frozen = residual_degrees(true), predicting = residual_degrees(false);
        EXPECT_GT(frozen, peak / 4) << peak << " degrees, step " << step;
        EXPECT_LT(predicting, frozen * most_left) << peak << " degrees, step " << step << ": " << frozen;
    }
}

// One period of PP on a flat line, three samples to two symbols, `delay` samples late: the band-limited
// interpolation of its symbols.
std::array<PackedCplx16, pp_samples> pp_period_heard(int delay) {
    std::array<std::complex<double>, pp_period> spectrum{};
    for (int f = 0; f < pp_period; ++f)
        for (int n = 0; n < pp_period; ++n)
            spectrum[f] += std::polar(1.0, 2 * std::numbers::pi * (pp_twelfths(n) / 12.0 - double(f * n) / pp_period));
    std::array<PackedCplx16, pp_samples> heard;
    for (int j = 0; j < pp_samples; ++j) {
        std::complex<double> x;
        for (int f = -pp_period / 2; f < pp_period / 2; ++f)
            x += spectrum[(f + pp_period) % pp_period] *
                 std::polar(1.0, 2 * std::numbers::pi * f * (2.0 * (j - delay) / 3) / pp_period);
        heard[j] = turned(3000 * std::abs(x) / pp_period, std::arg(x));
    }
    return heard;
}

int largest_tap(std::span<const Vek32sc> taps) {
    const auto energy = [](Vek32sc tap) { return std::norm(std::complex<double>(tap.re, tap.im)); };
    return static_cast<int>(std::ranges::max_element(taps, {}, energy) - taps.begin());
}

// The inverse of the line moves with the line's delay; the taps are turned back, two symbols at a time, only where
// the largest would lie more than 14 places from 51.
TEST(V34FastEqualiser, TheLargestTapStaysWithinFourteenOfItsPlace) {
    std::array<Vek32sc, pp_samples> taps;
    std::vector<int> unturned, turned_back;
    for (int delay = 0; delay < pp_samples; delay += 3) {
        TapsCalcFun(pp_period_heard(delay), taps);
        const int largest = largest_tap(taps);
        EXPECT_LE(std::abs(largest - pp_main_tap), 14) << "delay " << delay;
        (std::abs(largest - pp_main_tap) > 2 ? unturned : turned_back).push_back(largest);
    }
    EXPECT_GE(unturned.size(), 8u) << "the taps are turned only when they must be";
    EXPECT_GE(turned_back.size(), 3u);
}

TEST(V34FastEqualiser, TheTransformOfAConstantHasOneBin) {
    std::array<PackedCplx16, pp_samples> constant;
    constant.fill({1600, -800});
    std::array<Vek32sc, pp_samples> bins;
    dft72(constant, bins);
    EXPECT_EQ(bins[0], (Vek32sc{72 * 100 * q15_one >> 13, 72 * -50 * q15_one >> 13}));
    for (int k = 1; k < pp_samples; ++k) EXPECT_LE(std::max(std::abs(bins[k].re), std::abs(bins[k].im)), 1) << k;
}

}  // namespace
