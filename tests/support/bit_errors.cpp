/*
 * Lines up a sent byte string with a received one at any bit offset, then counts the wrong bits or
 * groups them into bursts. Both counts first search for the opening of the sent data and compare
 * from there on. Apart from these, it bisects for a noise threshold and measures sample levels.
 */
#include "tests/support/bit_errors.h"

#include <bit>
#include <cmath>
#include <optional>

#include "rig/line/converter.h"

namespace test {
namespace {

// Calls `wrong` with the position of each wrong bit of `sent`, read from `first_bit` of `received` on; returns the
// count of sent bits that never came.
template <typename Wrong>
std::size_t compare_at(std::string_view sent, std::string_view received, std::size_t first_bit, Wrong wrong) {
    const auto byte = [&](std::size_t at) { return static_cast<u8>(received[at]); };
    for (std::size_t n = 0, at = first_bit / 8; n < sent.size(); ++n, ++at) {
        // An unaligned start also needs the following byte, so the comparison ends one byte
        // sooner.
        if (at + (first_bit % 8 != 0) >= received.size()) return 8 * (sent.size() - n);
        // Bits run from the lowest up. From bit 11, the upper five bits of byte 1 come first, then
        // the lowest three of byte 2.
        const int pair = byte(at) | (first_bit % 8 ? byte(at + 1) << 8 : 0);
        // Clearing the lowest set bit each time reports positions in rising order, which
        // error_bursts relies on.
        for (u8 bits = static_cast<u8>(pair >> first_bit % 8 ^ sent[n]); bits != 0; bits &= bits - 1)
            wrong(8 * n + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    return 0;
}

std::size_t errors_at(std::string_view sent, std::string_view received, std::size_t first_bit) {
    std::size_t errors = 0;
    return compare_at(sent, received, first_bit, [&](std::size_t) { ++errors; }) + errors;
}

// Where the start of `sent` lies in `received`, in bits.
std::optional<std::size_t> first_bit_of(std::string_view sent, std::string_view received) {
    const std::string_view opening = sent.substr(0, 32);
    // Takes the first offset with at most a quarter of the opening's bits wrong, 64 of 256.
    // Unrelated data would differ in about half.
    for (std::size_t bit = 0; bit < 8 * received.size(); ++bit)
        if (errors_at(opening, received, bit) <= 2 * opening.size()) return bit;
    return std::nullopt;
}

}  // namespace

std::size_t bit_errors(std::string_view sent, std::string_view received) {
    const auto first = first_bit_of(sent, received);
    return first ? errors_at(sent, received, *first) : 8 * sent.size();
}

std::size_t error_bursts(std::string_view sent, std::string_view received, std::size_t gap) {
    const auto first = first_bit_of(sent, received);
    if (!first) return 1;
    std::size_t bursts = 0;
    std::optional<std::size_t> last;
    const std::size_t missing = compare_at(sent, received, *first, [&](std::size_t bit) {
        // With a gap of 256, wrong bits at 0, 200, 400 and 700 make two bursts.
        if (!last || bit - *last >= gap) ++bursts;
        last = bit;
    });
    return bursts + (missing > 0);
}

double lowest_snr_db(const std::function<bool(double)>& holds) {
    // The lower end is taken to fail without a trial. Six halvings bring the 32 dB span down to
    // 0.5.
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
