// The fax receiver's front end against the same chain worked out in floating point, and in its own fixed point: mixed
// down, taken by the spline at the instant, then through the matched filter; while the instant drifts, so that samples
// are passed by or taken again.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "modem/common/fixed_point.h"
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

// The same chain in the receiver's own arithmetic, to the bit: each sample times the carrier's conjugate in Q15,
// shifted down by 15 and saturated to 16 bits; the spline's weights in 2^-15 for the fraction `mu` (in 2^-15) past the
// midpoint, mu^2 / 2 rounded down for the newest sample, and from it (1 - mu)^2 / 2 = newest - mu + 1/2 for the oldest
// and 1/2 + mu - mu^2 = mu - 2 newest + 1/2 for the middle one; each tap of the filter folded with them, rounded and
// saturated to 16 bits; and each output the sum of the products, wrapped to 32 bits. `at` is the instant in 2^-30 of
// a sample.
Iq in_fixed_point(const Scheme& scheme, const std::vector<i16>& line, i64 at) {
    constexpr i64 one = Demodulator::one_sample;
    const auto mixed = [&](long n) {
        if (n < 0) return Iq{};
        const Iq carrier = scheme.carrier[n % legacy_block];
        return Iq{sat16(line[n] * carrier.i >> 15), sat16(line[n] * -carrier.q >> 15)};
    };
    const long middle = static_cast<long>((at + one / 2) / one);  // of the last tap's spline
    const i32 mu = static_cast<i32>((at + one / 2) % one >> 15), half = 0x4000;
    const i32 newest = mu * mu >> 16, middle_weight = mu - 2 * newest + half, oldest = newest - mu + half;
    const auto tap = [&](int k) { return k >= 0 && k < filter_length ? i32{scheme.filter[k]} : 0; };
    i64 sum_i = 0, sum_q = 0;
    // Each sample of the window from the newest of the last spline back meets the taps whose splines reach it.
    for (int back = 0; back < filter_length + 2; ++back) {
        const int k = filter_length - 1 - back;
        const i32 folded = sat16((tap(k + 2) * oldest + tap(k + 1) * middle_weight + tap(k) * newest + half) >> 15);
        const Iq x = mixed(middle + 1 - back);
        sum_i += i64{x.i} * folded;
        sum_q += i64{x.q} * folded;
    }
    return {static_cast<i32>(static_cast<u32>(sum_i)), static_cast<i32>(static_cast<u32>(sum_q))};
}

// The instant of each output, in 2^-30 of a sample, as the front end moves it: the instant starts halfway between the
// first two samples, and moves by `shift` after each symbol's second output. A sample is taken once; one that the
// instant has moved a whole sample past is passed by; one that it lies before is taken again, at no fraction, until it
// has come back past it. Each symbol's two outputs are at the half-symbol's last sample taken, on the spline whose
// middle sample is the one before it.
std::vector<i64> instants(std::size_t samples, int half, i64 shift) {
    constexpr i64 one = Demodulator::one_sample;
    std::vector<i64> all;
    i64 phase = one / 2;
    int taken = 0;
    for (std::size_t n = 0; n < samples; ++n) {
        const auto take = [&] {
            if (++taken % half != 0) return;
            all.push_back(static_cast<i64>(n - 1) * one + (std::max<i64>(phase, 0) >> 15 << 15) - one / 2);
            if (taken == 2 * half) {
                taken = 0;
                phase += shift;
            }
        };
        if (phase >= one) {
            phase -= one;
            continue;
        }
        take();
        while (phase < 0) {
            phase += one;
            take();
        }
    }
    return all;
}

// Every lane width that the processor runs: against the floating-point chain within rounding, on samples of up to a
// third of full scale, and against the fixed-point chain to the bit, there and at full scale, where a sample of -32768
// times a carrier of -1 saturates.
TEST_P(FaxFrontEnd, FollowsTheInstant) {
    const Drift& drift = GetParam();
    const Scheme& scheme = scheme_of(drift.modulation, drift.rate);
    const int samples_per_symbol = scheme.samples_per_symbol, half = samples_per_symbol / 2;
    const i64 shift = std::llround(drift.samples_a_symbol * Demodulator::one_sample);

    constexpr int blocks = 6;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    std::vector<i16> moderate(blocks * legacy_block), full_scale(blocks * legacy_block);
    for (i16& x : moderate) x = static_cast<i16>(sample(random));
    for (i16& x : full_scale) x = random() % 2 ? i16{-0x8000} : static_cast<i16>(random());

    for (const Lanes lanes : test::forms_that_run(Lanes::narrow, Lanes::wide)) {
        for (const std::vector<i16>* line : {&moderate, &full_scale}) {
            SCOPED_TRACE(testing::Message() << (lanes == Lanes::wide ? "wide" : "narrow")
                                            << (line == &moderate ? ", moderate" : ", full scale"));
            Demodulator front;
            std::vector<std::array<Iq, 2>> outputs;
            for (int block = 0; block < blocks; ++block)
                front.demodulate(
                    scheme, std::span<const i16, legacy_block>(&(*line)[block * legacy_block], legacy_block),
                    [&](veks::I32x4 symbol) {
                        outputs.push_back({{{symbol[0], symbol[1]}, {symbol[2], symbol[3]}}});
                        front.shift(shift);
                    },
                    [](int) {}, lanes);
            const std::vector<i64> wanted_at = instants(line->size(), half, shift);
            const int symbols = std::ssize(outputs);
            ASSERT_EQ(symbols, std::ssize(wanted_at) / 2);

            double worst = 0, largest = 0;
            for (int s = 0; s < symbols; ++s) {
                for (int j = 0; j < 2; ++j) {
                    const i64 at = wanted_at[2 * s + j];
                    const double t = static_cast<double>(at) / Demodulator::one_sample;
                    if (t + 2 >= std::ssize(*line)) continue;
                    const Iq got = outputs[s][j];
                    const Iq exact = in_fixed_point(scheme, *line, at);
                    ASSERT_EQ(got, exact) << "symbol " << s << ", output " << j << ": (" << got.i << ", " << got.q
                                          << ") for (" << exact.i << ", " << exact.q << ")";
                    const std::complex<double> wanted = reference(scheme, drift.hz, *line, t);
                    worst = std::max(worst, std::abs(std::complex<double>(got.i, got.q) - wanted));
                    largest = std::max(largest, std::abs(wanted));
                }
            }
            // Rounding leaves a few parts in 10^4; a sample or a tap out of place would leave tens of percent.
            if (line == &moderate) {
                EXPECT_LT(worst, 1e-3 * largest) << "largest output " << largest;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FaxFrontEnd,
                         testing::Values(Drift{"V29_held", FaxModulation::v29, RateCode::bps9600, 1700, 0},
                                         Drift{"V29_later", FaxModulation::v29, RateCode::bps9600, 1700, 0.3},
                                         Drift{"V29_earlier", FaxModulation::v29, RateCode::bps9600, 1700, -0.3},
                                         // More than two samples back a symbol, a first output falls on a sample
                                         // taken again with the instant still before it: the taps are folded for a
                                         // fraction of nothing there, and again for the second output.
                                         Drift{"V29_far_back", FaxModulation::v29, RateCode::bps9600, 1700, -2.3},
                                         Drift{"V27ter_later", FaxModulation::v27ter, RateCode::bps2400, 1800, 0.45},
                                         Drift{"V27ter_earlier", FaxModulation::v27ter, RateCode::bps4800, 1800, -0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
