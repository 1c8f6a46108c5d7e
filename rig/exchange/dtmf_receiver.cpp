// A key is present when one row tone and one column tone hold nearly all the power of a sliding window, and counts when
// it has lasted as long as ITU-T Q.24 asks.
#include "rig/exchange/dtmf_receiver.h"

#include <algorithm>
#include <numbers>
#include <numeric>
#include <utility>

namespace rig {
namespace {

constexpr std::array<double, 4> row_hz = {697, 770, 852, 941};
constexpr std::array<double, 4> column_hz = {1209, 1336, 1477, 1633};
constexpr char keypad[4][5] = {"123A", "456B", "789C", "*0#D"};

constexpr double least_power = 1e-4;   // -40 dBm
constexpr double greatest_twist = 10;  // 10 dB
constexpr double least_purity = 0.7;
constexpr Ticks shortest_digit = from_ms(32);

double power_at(double hz, std::span<const float> samples) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / line_rate);
    double s1 = 0, s2 = 0;
    for (const float sample : samples) s2 = std::exchange(s1, sample + coefficient * s1 - s2);
    return 2 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / static_cast<double>(samples.size() * samples.size());
}

struct Strongest {
    std::size_t index = 0;
    double power = 0;
};

Strongest strongest(std::span<const double> group, std::span<const float> samples) {
    Strongest best;
    for (std::size_t i = 0; i < group.size(); ++i)
        if (const double power = power_at(group[i], samples); power > best.power) best = {i, power};
    return best;
}

}  // namespace

std::optional<DtmfReceiver::Digit> DtmfReceiver::listen(std::span<const float> samples) {
    std::optional<Digit> digit;
    for (const float sample : samples) {
        recent_[filled_++] = sample;
        if (filled_ < window) continue;
        if (const auto ended = follow(key_in_window())) digit = ended;
        std::shift_left(recent_.begin(), recent_.end(), hop);
        filled_ -= hop;
    }
    return digit;
}

char DtmfReceiver::key_in_window() const {
    const double total = std::inner_product(recent_.begin(), recent_.end(), recent_.begin(), 0.0) / window;
    if (total < least_power) return 0;
    const Strongest row = strongest(row_hz, recent_), column = strongest(column_hz, recent_);
    const auto [weaker, stronger] = std::minmax(row.power, column.power);
    const bool valid = stronger < greatest_twist * weaker && weaker + stronger > least_purity * total;
    return valid ? keypad[row.index][column.index] : 0;
}

std::optional<DtmfReceiver::Digit> DtmfReceiver::follow(char key) {
    if (key == key_) {
        ++hops_;
        return {};
    }
    // A window shows a key only while the tones fill most of it.
    const Ticks unseen = static_cast<Ticks>((2 * least_purity - 1) * window);
    const Digit ended{key_, (Ticks{hops_} * hop + unseen) * ticks_per_line_sample};
    key_ = key;
    hops_ = 1;
    if (ended.key && ended.duration >= shortest_digit) return ended;
    return {};
}

}  // namespace rig
