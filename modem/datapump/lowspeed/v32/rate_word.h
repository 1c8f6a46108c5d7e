// The 16-bit rate signals R1 to R5 and E of V.32 and V.32bis (tables 5 and 6/V.32bis), and the choice of rate.
// Bit 0 is the first on the line.
#pragma once

#include <bit>

#include "modem/common/types.h"
#include "modem/cram/packets.h"
#include "modem/cram/registers.h"

namespace k41::pump::v32 {

using V32RateWord = u16;

namespace word_bit {
constexpr V32RateWord sync = 0x8880;    // always set
constexpr V32RateWord ending = 0x000F;  // set in E, clear in R
constexpr V32RateWord bis = 0x0010;
constexpr V32RateWord trellis = 0x0100;
constexpr V32RateWord rates = 0x1660;
constexpr V32RateWord v32_rates = 0x0060;
}  // namespace word_bit

struct Rate {
    RateCode code;
    V32RateWord bit;
    int bits_per_symbol;
    // In units of 64 of the mean squared error, on the scale of the training points.
    i32 good_below, usable_below, poor_below;
};

// clang-format off
inline constexpr Rate rates[] = {  // fastest first
    {RateCode::bps14400, 0x1000, 6,     0,  1800,  3600},
    {RateCode::bps12000, 0x0400, 5,  1575,  3600,  7200},
    {RateCode::bps9600,  0x0040, 4,  3150, 10000, 20000},
    {RateCode::bps7200,  0x0200, 3,  8750, 18000, 36000},
    {RateCode::bps4800,  0x0020, 2, 15750, 32766, 32766},
};
// clang-format on

constexpr bool has_rate(V32RateWord word) { return word & word_bit::rates; }

// The fastest rate of a word that has any.
constexpr const Rate& rate_of(V32RateWord word) {
    for (const Rate& rate : rates)
        if (word & rate.bit) return rate;
    return rates[0];
}

constexpr bool is_trellis_coded(V32RateWord word) {
    const int bits = rate_of(word).bits_per_symbol;
    return bits == 4 ? word & word_bit::trellis : bits != 2;
}

// The controller's capability byte has bit 1 for 4800 bit/s, up to bit 5 for 14400.
constexpr V32RateWord rates_of_capabilities(u8 capabilities) {
    V32RateWord word = 0;
    for (const Rate& rate : rates)
        if (capabilities >> (rate.bits_per_symbol - 1) & 1) word |= rate.bit;
    return word;
}

// What this end offers.
constexpr V32RateWord v32RateSignal(Modulation modulation, V32RateWord allowed) {
    const bool plain_v32 = modulation == Modulation::v32 || modulation == Modulation::v32_tcm;
    return word_bit::sync | word_bit::trellis | (plain_v32 ? allowed & word_bit::v32_rates : allowed | word_bit::bis);
}

// The error average (512 times the mean squared error) in the unit of the thresholds.
constexpr i32 error_level(i32 error_average) { return error_average >> 15; }

// Every rate that a line with this error average can carry.
constexpr V32RateWord GetMseRateWord(i32 error_average) {
    V32RateWord word = word_bit::sync | word_bit::trellis | word_bit::bis;
    for (const Rate& rate : rates)
        if (error_level(error_average) < rate.usable_below) word |= rate.bit;
    return word;
}

// The word with only its fastest rate left.
constexpr V32RateWord MaxRateWord(V32RateWord word) {
    if (!has_rate(word)) return word_bit::sync;
    return word_bit::sync | (word & (word_bit::trellis | word_bit::bis)) | rate_of(word).bit;
}

constexpr bool is_rate_signal(V32RateWord word) {
    constexpr V32RateWord bis_frame = word_bit::sync | word_bit::trellis | word_bit::bis;
    constexpr V32RateWord v32_choices = word_bit::v32_rates | word_bit::trellis | word_bit::bis;
    return (word & (bis_frame | word_bit::ending)) == bis_frame || (word & ~v32_choices) == word_bit::sync;
}

constexpr bool is_ending(V32RateWord word) {
    constexpr V32RateWord frame = word_bit::sync | word_bit::ending;
    return (word & frame) == frame && std::has_single_bit<unsigned>(word & word_bit::rates);
}

constexpr SignalQuality quality_at(const Rate& rate, i32 error_average) {
    const i32 level = error_level(error_average);
    if (level < rate.good_below) return SignalQuality::good;
    if (level < rate.usable_below) return SignalQuality::acceptable;
    return level < rate.poor_below ? SignalQuality::poor : SignalQuality::unusable;
}

}  // namespace k41::pump::v32
