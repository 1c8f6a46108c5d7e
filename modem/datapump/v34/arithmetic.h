// The integer arithmetic of the V.34 signal path, which the PCM modems share.
//
// A 16-bit phase counts 65536 to the turn and a 32-bit phase 2^32; a phase error is in radians, Q31.
#pragma once

#include <array>
#include <cstring>

#include "modem/common/const_math.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/veks/types.h"

namespace k41::pump {

constexpr i16 q15_one = 32767;
constexpr i16 q14_one = 16384;
constexpr i32 q31_one = 0x7FFFFFFF;

// ---- Real numbers.

constexpr i32 sum32(i32 a, i32 b) { return sat32(i64{a} + b); }
// Of phase 2's helper set; no code of this pump calls it.
constexpr i16 Add16(i16 a, i16 b) { return sat16(a + b); }
constexpr i16 mul_16_16(i16 a, i16 b) { return sat16(a * b >> 15); }
constexpr i32 Mult32_16_16(i16 a, i16 b) { return sat32(2 * i64{a * b}); }
constexpr i16 Mult16_32_16(i32 a, i16 b) { return sat16(i64{a} * b >> 15); }
constexpr i32 CMNFixedPointMul32(i32 a, i32 b) { return Mul32x32Rs31(a, b); }
constexpr i32 CMNFixedPointDiv32(i32 a, i32 b) { return b == 0 ? q31_one : wrap32(i64{a} * (i64{1} << 31) / b); }

// The weights, newest sample first, of a quadratic spline at `mu`, which counts 1 / sqrt(2) (Q31) to the sample.
constexpr i32 interpolator_sample = 1518500249;
constexpr std::array<i32, 3> GetInterpolatorTaps(i32 mu) {
    constexpr i32 half = q31_one / 2;
    const i32 square = CMNFixedPointMul32(mu, mu);
    const i32 slope = 2 * CMNFixedPointMul32(mu, interpolator_sample);
    return {square, slope - 2 * square + half, square - slope + half};
}

// value / 2^bits to the nearest, halves towards zero: how V.34's precoder rounds.
constexpr i32 round_half_inward(i32 value, int bits) {
    return static_cast<i32>((i64{value} + (1 << (bits - 1)) - (value > 0)) >> bits);
}
constexpr i16 satur14(i32 value) { return wrap16(round_half_inward(value, 14)); }

// A Q31 value over a Q15 one, in Q15. A quotient beyond the range saturates: kept to 15 bits, the largest
// reflection of the precoder's trainer (|R1| = R0) would come out as 0.
constexpr i16 Divide(i32 a, i16 b) {
    if (b == 0) return a == 0 ? 1 : sat16(i64{a} * 32768);
    return sat16(i64{a} / b / 2);
}

// a / b in Q15, for a < b.
constexpr i16 Utldivide1_15(i32 a, i32 b) { return b == 0 ? -1 : sat16(i64{a} * 32768 / b); }

// The left shift that brings a positive value's top bit to bit 30; 15 at most.
constexpr int norm(i32 a) { return a < 0x10000 ? 15 : 30 - findMSB_32u(static_cast<u32>(a)); }

u32 integer_root(u64 x);
// The square root of x 2^exponent as a Q15 value: the mantissa, with `exponent` replaced by the root's.
i16 SQRT(i16 x, int& exponent);
// The Q15 square root of a Q15 value, by five Newton steps from a quarter of 256 x.
i16 sqrt16(i16 x);

// 1024 (15 - log2(a + 1)) by a polynomial, true to about a unit: an attenuation, which falls as `a` grows.
i16 Log2(i32 a);

// The phase-2 oscillator: a 128-step table, turned on by the angle's rest; it peaks near 32700.
CosSin SINCOS(u16 phase);

// ---- Complex numbers.

using PackedCplx16 = Vek16sc;

constexpr PackedCplx16 cplx16(i32 re, i32 im) { return {wrap16(re), wrap16(im)}; }
constexpr PackedCplx16 saturated(Vek32sc z) { return {sat16(z.re), sat16(z.im)}; }
constexpr PackedCplx16 rounded(Vek32sc z, int bits) {
    return saturated({round_shift(z.re, bits), round_shift(z.im, bits)});
}

// Stores both parts in one go. Stored part by part, as the compiler would, a value that is soon read back whole makes
// the read wait until both stores are done.
inline void store_whole(PackedCplx16& to, PackedCplx16 z) {
    const u32 word = u32{static_cast<u16>(z.re)} | u32{static_cast<u16>(z.im)} << 16;
    std::memcpy(&to, &word, sizeof word);
}

template <class T>
constexpr VekComplex<T> operator+(VekComplex<T> a, VekComplex<T> b) {
    return {static_cast<T>(a.re + b.re), static_cast<T>(a.im + b.im)};
}
template <class T>
constexpr VekComplex<T> operator-(VekComplex<T> a, VekComplex<T> b) {
    return {static_cast<T>(a.re - b.re), static_cast<T>(a.im - b.im)};
}
template <class T>
constexpr Vek64sc widened(VekComplex<T> z) {
    return {z.re, z.im};
}

constexpr Vek32sc product(PackedCplx16 a, PackedCplx16 b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// a times the conjugate of b.
constexpr Vek32sc product_conjugate(PackedCplx16 a, PackedCplx16 b) {
    return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}
constexpr u32 energy_of(PackedCplx16 z) { return static_cast<u32>(z.re * z.re) + static_cast<u32>(z.im * z.im); }

// `Steps` points evenly round a circle of `radius`, the first at angle 0.
template <int Steps>
constexpr std::array<PackedCplx16, Steps> circle_points(double radius) {
    std::array<PackedCplx16, Steps> points{};
    for (int i = 0; i < Steps; ++i) {
        const double angle = 2 * cmath::pi * i / Steps;
        points[i] = {to_fixed(radius * cmath::cos(angle), 0), to_fixed(radius * cmath::sin(angle), 0)};
    }
    return points;
}

// About a quarter of the magnitude.
constexpr int cabs_ctls(PackedCplx16 z) {
    const int a = abs_16(z.re) >> 2, b = abs_16(z.im) >> 2;
    return a > b ? a + mul_q15(b, q15(0.3006)) : b + mul_q15(a, q15(0.3006));
}

// e^(j phase), Q15, from SINCOS at the phase's upper 16 bits: its magnitude is 32700 to 0.12%.
PackedCplx16 CMNGetQuadGenerator(i32 phase);
// x times a generator of CMNGetQuadGenerator, each part truncated: for a phase that stands still, the generator need
// be worked out only once.
constexpr PackedCplx16 rotated_by(PackedCplx16 x, PackedCplx16 generator) {
    const Vek32sc z = product(x, generator);
    return saturated({z.re >> 15, z.im >> 15});
}
// x e^(j phase), each part truncated.
inline PackedCplx16 CMNRotateSignal(PackedCplx16 x, i32 phase) { return rotated_by(x, CMNGetQuadGenerator(phase)); }

// The angle from a to b as a phase error in radians, Q31: an odd series in the tangent, which holds up to 45
// degrees; larger angles give the value at 45.
i32 CMNGetPhaseDifferent(PackedCplx16 a, PackedCplx16 b);

// The angle of z as a 32-bit phase; 0 for 0.
i32 GetCplxPhase(Vek64sc z);

}  // namespace k41::pump
