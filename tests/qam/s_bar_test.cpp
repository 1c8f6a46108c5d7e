// The V.32 S detector's reversal test, on S as the equaliser's input sees it: at baseband, a line at the carrier and
// two at 1200 Hz either side of it. Over a line whose delay differs across the band, each line turns over at its own
// moment, so the reversal to S-bar is spread over several periods.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "modem/datapump/lowspeed/v32/detectors.h"

namespace {

using namespace k41;
using namespace k41::pump::v32;
using Complex = std::complex<double>;

constexpr int s_samples = 600;  // of S before the first line turns over; the detector has found S long before

struct Reversal {
    int outer_lines_later;  // samples after the carrier's line
    int turn_samples;       // that each line takes to turn over
    double snr_db;
    std::uint64_t seed;
};

// A line's sign as it turns over, smoothly, from `start` on.
double sign_at(int n, int start, int length) {
    if (n < start) return 1;
    if (n >= start + length) return -1;
    return std::cos(std::numbers::pi * (n - start + 0.5) / length);
}

// The sample at which the detector first reports S-bar, or -1. The carrier's line turns over at `s_samples`.
int found_at(const Reversal& reversal) {
    const Complex c = Complex(6, 2) * 1024.0,
                  d = Complex(-2, 6) * 1024.0;  // S alternates two points a right angle apart
    const Complex middle = (c + d) / 2.0, swing = (c - d) / 4.0;
    std::mt19937_64 random(reversal.seed);
    const double noise = std::abs(c) / std::sqrt(2.0) * std::pow(10, -reversal.snr_db / 20);
    std::normal_distribution<double> gauss(0, noise);

    V32Correlator correlator;
    for (int n = 0; n < s_samples + reversal.outer_lines_later + reversal.turn_samples + 200; ++n) {
        const double carrier_sign = sign_at(n, s_samples, reversal.turn_samples);
        const double lower_sign = sign_at(n, s_samples + reversal.outer_lines_later, reversal.turn_samples);
        const double upper_sign = sign_at(n, s_samples + reversal.outer_lines_later * 4 / 3, reversal.turn_samples);
        const Complex turn = std::polar(1.0, std::numbers::pi * n / 3);
        const Complex x = carrier_sign * middle + swing * (upper_sign * turn + lower_sign * std::conj(turn)) +
                          Complex(gauss(random), gauss(random));
        correlator.CorApdate({static_cast<i32>(std::lround(x.real())), static_cast<i32>(std::lround(x.imag()))});
        if (n > 300 && correlator.CorDetSbar()) return n;
    }
    return -1;
}

// Found once the reversal has begun, and within two periods (four symbols) of its end, however far it is spread:
// TRN then starts well inside the equaliser. A reversal found at the start of TRN instead, 16 symbols late, or one
// found in S, leaves the equaliser nothing to learn.
TEST(V32SBar, IsFoundWhereSTurnsOverHoweverSpreadTheReversal) {
    constexpr int two_periods = 12;
    for (const int spread : {0, 6, 12, 18, 24})
        for (const int turn : {1, 6, 12, 18})
            for (const double snr_db : {12.0, 18.0, 30.0})
                for (const std::uint64_t seed : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message() << "lines " << spread << " samples apart, turning over in " << turn
                                                    << ", " << snr_db << " dB, seed " << seed);
                    const int at = found_at({spread, turn, snr_db, seed});
                    EXPECT_GE(at, s_samples);
                    EXPECT_LE(at, s_samples + spread * 4 / 3 + turn + two_periods);
                }
}

}  // namespace
