// Small fixed-point helpers that the whole pump shares.
#pragma once

#include <array>
#include <bit>
#include <span>

#include "modem/common/decibels.h"
#include "modem/common/fixed_point.h"

namespace k41::pump {

// The step of a 16-bit phase (65536 to the turn) for a frequency.
constexpr int phase_step(int hz, int rate_hz = 9600) { return hz * 65536 / rate_hz; }
constexpr u16 half_turn = 0x8000;

struct CosSin {
    i16 cos, sin;  // Q15
};

// The nearest of 64 points on the circle, moved along its tangent. A phase step is pi / 32768 radians; the pump's pi in
// Q15 has always been 102940, a little short of the nearest, and every modulation's carrier is made with it. Inline,
// since the receivers ask for it at every sample or symbol.
extern const std::array<i16, 80> cartbl;  // the sine at 64 points a turn, over a turn and a quarter
inline CosSin cossin(u16 phase) {
    constexpr i32 pi_q15 = 102940;
    constexpr int point_shift = 10;  // a turn is 2^16 phase steps, 2^10 from one point to the next
    constexpr int half_way = 1 << (point_shift - 1), past_a_point = (1 << point_shift) - 1;
    constexpr int quarter_turn = 16;  // points
    const u16 rounded = static_cast<u16>(phase + half_way);
    const i32 radians = mul_q15((rounded & past_a_point) - half_way, pi_q15);
    const i32 sin = cartbl[rounded >> point_shift], cos = cartbl[(rounded >> point_shift) + quarter_turn];
    return {sat16(cos - mul_q15(sin, radians)), sat16(sin + mul_q15(cos, radians))};
}

constexpr i32 Mul32x32Rs31(i32 a, i32 b) { return static_cast<i32>(i64{a} * b >> 31); }
constexpr i32 mult32_16(i32 a, i16 b) { return static_cast<i32>(i64{a} * b >> 15); }
constexpr i32 mult16_16(i16 a, i16 b) { return 2 * (a * b); }

constexpr int findMSB_32u(u32 x) { return static_cast<int>(std::bit_width(x)) - 1; }
constexpr int findMSB_64u(u64 x) { return static_cast<int>(std::bit_width(x)) - 1; }
u16 sqrt_16u(u16 x);  // Q7

// Saturating.
constexpr i16 abs_16(i16 x) { return abs_sat(x); }
constexpr i32 abs_32(i32 x) { return abs_sat(x); }
// The most negative value stays as it is.
constexpr i16 ownAbs_s16(i16 x) { return static_cast<i16>(x < 0 ? -x : x); }
// The 32-bit twin has no caller yet: kept beside the others for the code that needs the wrapping form.
constexpr i32 ownAbs_s32(i32 x) { return x < 0 ? static_cast<i32>(0u - static_cast<u32>(x)) : x; }
// One's complement: one short for a negative value.
constexpr i32 ownAbs_s32_fast(i32 x) { return x ^ x >> 31; }

constexpr int parity(u32 x) { return std::popcount(x) & 1; }

// Block power in steps of about 1 dB: 0 for a full-scale sine, -87 for silence.
i16 SignalLevel(std::span<const i16> x);

// One step of a sample-by-sample gain control towards a mean magnitude of `target`; the gain is Q15.
i16 dpsk_AGC(i16 x, i16& gain, i16 rate, i16 target);

}  // namespace k41::pump
