// What sets V.27ter, V.29 and V.17 apart at each of their rates, as one table row for transmitter and receiver alike.
#pragma once

#include <array>
#include <span>

#include "modem/cram/packets.h"
#include "modem/datapump/lowspeed/qam/trellis.h"
#include "modem/datapump/lowspeed/tones/front_end.h"

namespace k41::pump::fax {

enum class Family : u8 { v27ter, v29, v17 };

constexpr int filter_length = 32;
using ShapingFilter = std::array<i16, filter_length>;

// Both carriers fit a whole number of cycles into a block, so one block of Q15 unit vectors serves for ever.
using Carrier = std::array<Iq, legacy_block>;

// The receiver's mixer: the carrier's conjugate, one rail for each part. Each value v is split into two 16-bit halves
// a + b, so that one multiply-add of a sample x in both halves of a pair gives x v exactly, even where the negated
// sine is 32768.
struct DownMixer {
    std::array<i16, 2 * legacy_block> cosine, minus_sine;
};

// The matched filter's taps as the receiver folds its resampler's spline into them: a folded tap is the filter's taps
// k, k - 1 and k - 2 by the spline's oldest, middle and newest weights, each 0 where it falls outside the filter. The
// folded taps are two more than the filter's, and lead with zeros to fill whole registers. The first two of each come
// as a pair, and the third with a one for the rounding, so that two multiply-adds give a folded tap.
constexpr int folded_length = 40;
struct FoldingPairs {
    std::array<i16, 2 * folded_length> older, newest;
};

// The points' coordinates are chosen to give every modem about the same power; the receiver works at 64 times them.
constexpr i32 receive_scale = 64;

struct Scheme {
    Family family;
    int bits_per_symbol;
    int samples_per_symbol;  // at 9600 Hz
    const Carrier& carrier;
    const DownMixer& mixer;
    i32 symbol_gain;
    const ShapingFilter& filter;   // the transmitter's pulse and the receiver's matched filter
    const FoldingPairs& matched;   // the same, for the receiver
    std::span<const Iq> points;    // by phase, and for V.29 at 9600 bit/s by amplitude within it; none for V.17
    std::span<const Iq> training;  // A, B, C, D; none for V.27ter

    constexpr int phases() const { return bits_per_symbol == 2 ? 4 : 8; }
    constexpr int amplitude_bits() const { return points.size() > 8; }
};

// A constellation from its first quadrant.
template <std::size_t N>
constexpr std::array<Iq, 4 * N> all_round(const Iq (&quadrant)[N], i32 unit = 1) {
    std::array<Iq, 4 * N> points;
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = quarter_turns(quadrant[k % N] * unit, static_cast<int>(k / N));
    return points;
}

// The data points of V.27ter and V.29, by phase, and for V.29 at 9600 bit/s by amplitude within it: the schemes' own,
// and the receiver's decisions table what the loops need of each.
inline constexpr auto V27QamTbl_24 = all_round({{42, 0}});
inline constexpr auto V27QamTbl_48 = all_round({{42, 0}, {30, 30}});
inline constexpr auto V29QamTbl_48 = all_round({{3, 0}}, 17);
inline constexpr auto V29QamTbl_72 = all_round({{3, 0}, {1, 1}}, 22);
inline constexpr auto V29QamTbl_96 = all_round({{3, 0}, {5, 0}, {1, 1}, {3, 3}}, 14);

// A rate that the modulation lacks gives its fastest, except that V.17 at 4800 bit/s runs at 7200.
const Scheme& scheme_of(FaxModulation modulation, RateCode rate);

inline Iq v17_point(const Scheme& scheme, int index) { return trellis_point(scheme.bits_per_symbol, index) >> 7; }

// The phase change, in steps of the constellation, that the bits of a symbol ask for (the first in bit 0), and back,
// by Gray codes, so that a slip to the next phase spoils one bit; inline, since both run once a symbol.
inline int phase_change_of(const Scheme& scheme, u32 bits) {
    static constexpr u8 bg8Tbl[] = {1, 6, 2, 5, 0, 7, 3, 4}, bg4Tbl[] = {0, 3, 1, 2};
    return scheme.phases() == 4 ? bg4Tbl[bits] : bg8Tbl[bits];
}
inline u32 bits_of_phase_change(const Scheme& scheme, int change) {
    static constexpr u8 gb8Tbl[] = {4, 0, 2, 6, 7, 3, 1, 5}, gb4Tbl[] = {0, 2, 3, 1};
    return scheme.phases() == 4 ? gb4Tbl[change & 3] : gb8Tbl[change & 7];
}

}  // namespace k41::pump::fax
