// The fax receiver's front end against the same chain worked out in floating point: mixed down, taken by the spline at
// the instant, then through the matched filter; while the instant drifts, so that samples are passed by or taken again.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "modem/datapump/fax/demodulator.h"
#include "tests/support/processor.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::fax;

struct Drift {
    const char* name;
    FaxModulation modulation;
    RateCode rate;
    double hz;
    double samples_a_symbol;  // by which the instant moves, after each symbol
};

class FaxFrontEnd : public testing::TestWithParam<Drift> {};

// The matched filter at a baseband instant t, in samples: the spline through the three samples about it, each mixed
// down exactly. Its first tap meets the oldest sample.
std::complex<double> reference(const Scheme& scheme, double hz, const std::vector<i16>& line, double t) {
    const auto mixed = [&](long n) {
        if (n < 0) return std::complex<double>{};
        return static_cast<double>(line[n]) * std::polar(1.0, -2 * std::numbers::pi * hz * n / legacy_rate);
    };
    std::complex<double> sum;
    for (int k = 0; k < filter_length; ++k) {
        const double at = t - (filter_length - 1 - k);
        const long middle = std::lround(std::floor(at + 0.5));
        const double mu = at + 0.5 - middle;  // past the midpoint of the samples before and at `middle`
        const std::complex<double> value = (1 - mu) * (1 - mu) / 2 * mixed(middle - 1) +
                                           (0.5 + mu - mu * mu) * mixed(middle) + mu * mu / 2 * mixed(middle + 1);
        sum += static_cast<double>(scheme.filter[k]) * value;
    }
    return sum;
}

TEST_P(FaxFrontEnd, FollowsTheInstant) {
    const Drift& drift = GetParam();
    const Scheme& scheme = scheme_of(drift.modulation, drift.rate);
    const int samples_per_symbol = scheme.samples_per_symbol, half = samples_per_symbol / 2;

    constexpr int blocks = 6;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    std::vector<i16> line(blocks * legacy_block);
    for (i16& x : line) x = static_cast<i16>(sample(random));

    Demodulator front;
    std::vector<std::array<Iq, 2>> outputs;
    for (int block = 0; block < blocks; ++block) {
        front.demodulate(scheme, std::span<const i16, legacy_block>(&line[block * legacy_block], legacy_block),
                         [&](std::array<Iq, 2> symbol) {
                             outputs.push_back(symbol);
                             front.shift(std::llround(drift.samples_a_symbol * Demodulator::one_sample));
                         });
    }
    const int symbols = std::ssize(outputs);
    EXPECT_NEAR(symbols, blocks * legacy_block / (samples_per_symbol + drift.samples_a_symbol), 1.0);

    double worst = 0, largest = 0;
    for (int s = 0; s < symbols; ++s) {
        for (int j = 0; j < 2; ++j) {
            // The first output is taken halfway between the two samples before its own.
            const double t = half - 2 + s * (samples_per_symbol + drift.samples_a_symbol) + j * half;
            if (t + 2 >= std::ssize(line)) continue;
            const std::complex<double> wanted = reference(scheme, drift.hz, line, t);
            const Iq got = outputs[s][j];
            worst = std::max(worst, std::abs(std::complex<double>(got.i, got.q) - wanted));
            largest = std::max(largest, std::abs(wanted));
        }
    }
    // Rounding leaves a few parts in 10^4; a sample or a tap out of place would leave tens of percent.
    EXPECT_LT(worst, 1e-3 * largest) << "largest output " << largest;
}

// In 256-bit lanes the folding and the filter must give the same outputs to the bit, here at full scale, where the
// folded taps saturate and the sums wrap.
TEST_P(FaxFrontEnd, BothLaneWidthsAgree) {
    if (!test::processor_runs_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    const Drift& drift = GetParam();
    const Scheme& scheme = scheme_of(drift.modulation, drift.rate);
    std::mt19937 random(11);
    std::array<i16, legacy_block> block;
    Demodulator fronts[2];
    std::vector<std::array<Iq, 2>> outputs[2];
    for (int blocks = 0; blocks < 8; ++blocks) {
        for (i16& x : block) x = random() % 2 ? i16{-0x8000} : static_cast<i16>(random());
        for (const Lanes lanes : {Lanes::narrow, Lanes::wide}) {
            const int form = lanes == Lanes::wide;
            fronts[form].demodulate(
                scheme, block,
                [&](std::array<Iq, 2> symbol) {
                    outputs[form].push_back(symbol);
                    fronts[form].shift(std::llround(drift.samples_a_symbol * Demodulator::one_sample));
                },
                [](int) {}, lanes);
        }
    }
    EXPECT_GT(outputs[0].size(), 8u * legacy_block / 10);
    EXPECT_EQ(outputs[0], outputs[1]);
}

INSTANTIATE_TEST_SUITE_P(Rates, FaxFrontEnd,
                         testing::Values(Drift{"V29_held", FaxModulation::v29, RateCode::bps9600, 1700, 0},
                                         Drift{"V29_later", FaxModulation::v29, RateCode::bps9600, 1700, 0.3},
                                         Drift{"V29_earlier", FaxModulation::v29, RateCode::bps9600, 1700, -0.3},
                                         Drift{"V27ter_later", FaxModulation::v27ter, RateCode::bps2400, 1800, 0.45},
                                         Drift{"V27ter_earlier", FaxModulation::v27ter, RateCode::bps4800, 1800, -0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
