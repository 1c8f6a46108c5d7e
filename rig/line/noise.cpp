// Each sample is the sum of four draws from a table of the normal distribution's quantiles. The table alone stops at
// 3.5 sigma; the sum has the true tails out to about 6.
#include "rig/line/noise.h"

#include <array>
#include <cmath>
#include <numbers>

namespace rig {
namespace {

constexpr int quantile_bits = 11;
constexpr int quantile_count = 1 << quantile_bits;
constexpr int draws = 4;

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

// SplitMix64: any two seeds give unrelated streams.
std::uint64_t GaussianNoise::next() {
    std::uint64_t z = state_ += 0x9E3779B97F4A7C15;
    z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9;
    z = (z ^ z >> 27) * 0x94D049BB133111EB;
    return z ^ z >> 31;
}

void GaussianNoise::add_to(std::span<float> samples, float rms) {
    const auto& table = quantiles();
    for (float& sample : samples) {
        std::uint64_t bits = next();
        float sum = 0;
        for (int i = 0; i < draws; ++i, bits >>= quantile_bits) sum += table[bits % quantile_count];
        sample += rms * sum;
    }
}

}  // namespace rig
