// Each sample of white noise is the sum of four draws from a table of the normal distribution's quantiles. The table
// alone stops at 3.5 sigma; the sum has the true tails out to about 6.
//
// A click rises and falls as t e^(-t) over a quarter of a millisecond, times a cosine whose crest falls on the top of
// that envelope, so that its peak is exactly the one asked for.
#include "rig/line/noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace rig {
namespace {

using std::numbers::pi;

constexpr int quantile_bits = 11;
constexpr int quantile_count = 1 << quantile_bits;
constexpr int draws = 4;

constexpr double click_rise = line_rate / 4000.0;  // line samples to the top of a click
constexpr int click_length = 12 * click_rise;      // by then it is 70 dB down
constexpr double click_lowest_hz = 500, click_highest_hz = 3000;

double normal_quantile(double probability) {
    double low = -8, high = 8;
    while (high - low > 1e-6) {
        const double middle = (low + high) / 2;
        (std::erfc(-middle / std::numbers::sqrt2) / 2 < probability ? low : high) = middle;
    }
    return (low + high) / 2;
}

const std::array<float, quantile_count>& quantiles() {
    static const auto table = [] {
        std::array<float, quantile_count> values;
        for (int i = 0; i < quantile_count; ++i)
            values[i] = static_cast<float>(normal_quantile((i + 0.5) / quantile_count) / std::sqrt(draws));
        return values;
    }();
    return table;
}

}  // namespace

std::uint64_t RandomBits::next() {
    std::uint64_t z = state_ += 0x9E3779B97F4A7C15;
    z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9;
    z = (z ^ z >> 27) * 0x94D049BB133111EB;
    return z ^ z >> 31;
}

double RandomBits::uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 0x1p53; }

void GaussianNoise::add_to(std::span<float> samples, float rms) {
    const auto& table = quantiles();
    for (float& sample : samples) {
        std::uint64_t bits = random_.next();
        float sum = 0;
        for (int i = 0; i < draws; ++i, bits >>= quantile_bits) sum += table[bits % quantile_count];
        sample += rms * sum;
    }
}

LineIndex ImpulseNoise::gap(double per_minute) {
    const double mean = 60.0 * line_rate / per_minute;
    return std::max<LineIndex>(1, std::llround(-std::log(random_.uniform()) * mean));
}

void ImpulseNoise::add_to(std::span<float> samples, LineIndex first, const Clicks& clicks) {
    const LineIndex end = first + static_cast<LineIndex>(samples.size());
    if (clicks.per_minute <= 0) {
        next_ = -1;
    } else {
        if (next_ < first) next_ = first + gap(clicks.per_minute);
        for (; next_ < end; next_ += gap(clicks.per_minute)) {
            const double hz = click_lowest_hz + (click_highest_hz - click_lowest_hz) * random_.uniform();
            const float peak = std::numbers::sqrt2_v<float> * from_db(clicks.dbm);
            sounding_.push_back({next_, hz, random_.next() & 1 ? peak : -peak});
        }
    }
    for (const Click& click : sounding_) {
        for (LineIndex at = std::max(first, click.start); at < std::min(end, click.start + click_length); ++at) {
            const double t = static_cast<double>(at - click.start) / click_rise;
            samples[at - first] +=
                click.peak * static_cast<float>(t * std::exp(1 - t) *
                                                std::cos(2 * pi * click.hz * (t - 1) * click_rise / line_rate));
        }
    }
    std::erase_if(sounding_, [&](const Click& click) { return click.start + click_length <= end; });
}

}  // namespace rig
