// The wanted response is H(f) = g(f) exp(-j phi(f)), where phi is 2 pi times the integral of the delay from 0 to f.
// Its inverse transform is worked out over a long period, so that the sampled response wraps around nowhere, and then
// cut to the taps that hold its energy, with short cosine tapers at both ends.
#include "rig/line/shaping.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <numbers>

#include "rig/line/line_time.h"

namespace rig {
namespace {

using std::numbers::pi;

constexpr double delay_centre_hz = 1700, delay_unit_hz = 900;  // the delay is the wanted one at 800 and 2600 Hz
constexpr double delay_low_hz = 300, delay_high_hz = 3400;     // it is held beyond these
constexpr double slope_reference_hz = 1000;
constexpr double slope_low_hz = 200, slope_high_hz = 3800;

constexpr int period = 8192;      // samples of the transform; 0.5 s at the line's rate
constexpr int longest = 1 << 12;  // the most taps: a quarter of a second of delay

// Taps on each side of the delayed response, for what rings before and after it: a steeper slope has sharper corners
// where it ends, and rings for longer. The outer half of them fade in and out.
int margin(const BandShape& band) { return 32 + static_cast<int>(std::ceil(24 * std::abs(band.slope_db_per_octave))); }

double most_delay_ms(const BandShape& band) {
    return std::max(wanted_delay_ms(band, delay_low_hz), wanted_delay_ms(band, delay_high_hz));
}

}  // namespace

double wanted_delay_ms(const BandShape& band, double hz) {
    const double distance = (std::clamp(hz, delay_low_hz, delay_high_hz) - delay_centre_hz) / delay_unit_hz;
    return band.delay_distortion_ms * distance * distance;
}

double wanted_gain_db(const BandShape& band, double hz) {
    return -band.slope_db_per_octave * std::log2(std::clamp(hz, slope_low_hz, slope_high_hz) / slope_reference_hz);
}

ShapingFilter design_shaping(const BandShape& band) {
    if (band.slope_db_per_octave == 0 && band.delay_distortion_ms == 0) return {};
    ShapingFilter filter{.taps = {}, .lead = margin(band), .terms = {}};
    const int spread = static_cast<int>(std::ceil(most_delay_ms(band) * line_rate / 1000));
    const int count = std::min(longest, 2 * filter.lead + spread + 1);
    const int taper = filter.lead / 2;

    // The wanted response at each bin up to half the line's rate, with a delay of `lead` samples added throughout.
    const double bin_hz = static_cast<double>(line_rate) / period;
    std::vector<std::complex<double>> response(period / 2);
    double phase = 0;  // radians
    for (int k = 0; k < period / 2; ++k) {
        const double hz = k * bin_hz;
        if (k > 0) {
            const double mean_ms = (wanted_delay_ms(band, hz - bin_hz) + wanted_delay_ms(band, hz)) / 2;
            phase += 2 * pi * bin_hz * (mean_ms / 1000 + static_cast<double>(filter.lead) / line_rate);
        }
        response[k] = std::polar(std::pow(10.0, wanted_gain_db(band, hz) / 20), -phase);
    }

    // The inverse transform of a real signal's spectrum, at the taps alone.
    std::vector<std::complex<double>> turns(period);
    for (int i = 0; i < period; ++i) turns[i] = std::polar(1.0, 2 * pi * i / period);
    filter.taps.resize(count);
    for (int n = 0; n < count; ++n) {
        double sum = response[0].real();
        for (int k = 1; k < period / 2; ++k) sum += 2 * (response[k] * turns[k * n % period]).real();
        const int from_end = std::min(n, count - 1 - n);
        const double fade = from_end >= taper ? 1 : 0.5 - 0.5 * std::cos(pi * (from_end + 0.5) / taper);
        filter.taps[n] = static_cast<float>(fade * sum / period);
    }
    for (int n = 0; n < count; ++n) filter.terms.push_back({count - 1 - n, filter.taps[n]});
    return filter;
}

const ShapingFilter& shaping_for(const BandShape& band) {
    thread_local std::deque<std::pair<BandShape, ShapingFilter>> designed;
    for (const auto& [shape, filter] : designed)
        if (shape == band) return filter;
    return designed.emplace_back(band, design_shaping(band)).second;
}

}  // namespace rig
