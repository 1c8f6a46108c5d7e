// The V.32 answering modem's AC and CA: alternations of two opposite points, which should give two equal lines at
// 600 and 3000 Hz and nothing at the carrier, 1800 Hz, where the answering modem listens for AA through its own echo.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "modem/datapump/lowspeed/v32/modulator.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::v32;

constexpr double rate = sample_rate;

double magnitude_at(const std::vector<double>& samples, double hz) {
    std::complex<double> sum;
    for (std::size_t n = 0; n < samples.size(); ++n)
        sum += std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / rate) * samples[n];
    return std::abs(sum) / static_cast<double>(samples.size());
}

double db(double ratio) { return 20 * std::log10(ratio + 1e-12); }

TEST(V32Tones, AcHasItsTwoLinesAndNoneAtTheCarrier) {
    constexpr int symbols = 2400;  // a second; whole cycles of all three lines
    V32Modulator modulator;
    std::vector<double> line;
    for (int n = 0; n < symbols * samples_per_symbol; ++n) {
        const TrainingPoint point = n / samples_per_symbol % 2 == 0 ? point_a : point_c;
        line.push_back(modulator.Modulator(training_point(point), true));
    }
    line.erase(line.begin(), line.begin() + 16 * samples_per_symbol);  // the filter's start
    const double low = magnitude_at(line, 600), high = magnitude_at(line, 3000), carrier = magnitude_at(line, 1800);
    EXPECT_NEAR(db(high / low), 0, 1);
    EXPECT_LT(db(carrier / low), -40);
}

}  // namespace
