#include "tests/support/bit_errors.h"

#include <bit>
#include <cmath>

#include "rig/line/converter.h"

namespace test {
namespace {

std::size_t errors_at(std::string_view sent, std::string_view received, std::size_t first_bit) {
    const auto byte = [&](std::size_t at) { return static_cast<u8>(received[at]); };
    std::size_t errors = 0;
    for (std::size_t n = 0, at = first_bit / 8; n < sent.size(); ++n, ++at) {
        if (at + (first_bit % 8 != 0) >= received.size()) return errors + 8 * (sent.size() - n);
        const int pair = byte(at) | (first_bit % 8 ? byte(at + 1) << 8 : 0);
        errors += std::popcount(static_cast<u8>(pair >> first_bit % 8 ^ sent[n]));
    }
    return errors;
}

}  // namespace

std::size_t bit_errors(std::string_view sent, std::string_view received) {
    const std::string_view opening = sent.substr(0, 32);
    for (std::size_t bit = 0; bit < 8 * received.size(); ++bit)
        if (errors_at(opening, received, bit) <= 2 * opening.size()) return errors_at(sent, received, bit);
    return 8 * sent.size();
}

double lowest_snr_db(const std::function<bool(double)>& holds) {
    double fails = -2, passes = 30;
    if (!holds(passes)) return NAN;
    while (passes - fails > 0.5) {
        const double middle = (fails + passes) / 2;
        (holds(middle) ? passes : fails) = middle;
    }
    return passes;
}

double rms(std::span<const i16> samples) {
    double energy = 0;
    for (const i16 sample : samples) energy += sample * sample;
    return std::sqrt(energy / samples.size());
}

double level_dbm(std::span<const i16> samples) { return 20 * std::log10(rms(samples) / rig::card_0dbm); }

}  // namespace test
