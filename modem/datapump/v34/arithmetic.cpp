#include "modem/datapump/v34/arithmetic.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "modem/common/const_math.h"

namespace k41::pump {
namespace {

// A turn and a quarter of a sine, truncated towards zero, so that index + 32 serves for the cosine.
constexpr auto sintbl = [] {
    constexpr int steps = 128, peak = 32700;
    std::array<i16, steps + steps / 4> table{};
    for (unsigned k = 0; k < table.size(); ++k) {
        const double value = peak * cmath::sin(2 * cmath::pi * k / steps);
        table[k] = static_cast<i16>(value + (value < 0 ? -1e-6 : 1e-6));
    }
    return table;
}();

// The arc tangent of a Q31 value, in radians, Q31; a minimax polynomial, good to 0.0001.
i32 arc_tangent(i32 t) {
    constexpr auto q31 = [](double x) { return to_fixed<i32>(x, 31); };
    constexpr i32 coefficients[] = {q31(-0.0389929), q31(0.1462766), q31(-0.3211819), q31(0.9992150)};
    const i32 t2 = CMNFixedPointMul32(t, t);
    i32 sum = 0;
    for (const i32 coefficient : coefficients) sum = CMNFixedPointMul32(sum, t2) + coefficient;
    return CMNFixedPointMul32(sum, t);
}

i32 small_angle(Vek32sc z) {
    if (z.im == 0) return 0;
    if (abs_32(z.im) >= z.re) return arc_tangent(z.im > 0 ? q31_one : -q31_one);
    return arc_tangent(CMNFixedPointDiv32(z.im, z.re));
}

// The phase corrector's arc tangent: the odd series to t^7, good to 0.00003 up to 20 degrees and 0.012 at 45.
i32 phase_error_of_tangent(i32 t) {
    constexpr i32 c1 = 2147398663, c3 = -712615343, c5 = 396203717, c7 = -170572058;
    const i32 t2 = CMNFixedPointMul32(t, t), t3 = CMNFixedPointMul32(t2, t);
    const i32 t5 = CMNFixedPointMul32(t3, t2), t7 = CMNFixedPointMul32(t5, t2);
    return CMNFixedPointMul32(c1, t) + CMNFixedPointMul32(c3, t3) + CMNFixedPointMul32(c5, t5) +
           CMNFixedPointMul32(c7, t7);
}

}  // namespace

u32 integer_root(u64 x) {
    u32 root = 0;
    for (u32 bit = 1u << 31; bit != 0; bit >>= 1)
        if (u64{root | bit} * (root | bit) <= x) root |= bit;
    return root;
}

i16 sqrt16(i16 x) {
    if (x <= 0) return 0;
    // r tends to sqrt(8192 v); the quotient is formed in 64 bits, as the remainder times 8192 outgrows 32.
    const i64 v = i64{x} * 256;
    const auto quotient = [v](i64 r) { return v * 8192 / r; };
    i64 r = v / 4;
    for (int step = 0; step < 5; ++step) r = (r + quotient(r)) / 2;
    return sat16((r + quotient(r)) >> 4);
}

i16 SQRT(i16 value, int& exponent) {
    if (value <= 0) return 0;
    int x = value;
    for (; x <= 32766; x *= 2) --exponent;
    // sqrt(1 + u) to its cube, u = 2 e in Q15.
    const i16 e = static_cast<i16>((x - 32767) >> 1), e2 = mul_16_16(e, e);
    int root = 32767 + e - (e2 >> 1) + (mul_16_16(e, e2) >> 1);
    for (; root > 32766; root >>= 1) exponent += 2;
    i16 factor = q15_one;
    if (exponent & 1) ++exponent, factor = 23170;  // 1 / sqrt(2)
    exponent >>= 1;
    return mul_16_16(static_cast<i16>(root), factor);
}

i16 Log2(i32 a) {
    // a + 1 is shifted in two steps until bit 30 is its top bit; only 2^31 has to come down by one first.
    i64 x = i64{std::max(a, 0)} + 1;
    int shifts = 0;
    if (x > q31_one) x >>= 1, shifts = -1;
    for (int step = 0; step < 2; ++step) {
        const int b = norm(static_cast<i32>(x));
        x <<= b;
        shifts += b;
    }
    // -log2 of the mantissa m, in Q15, by a polynomial in c = 1 - m (0 < c <= 0.5).
    const i16 m = static_cast<i16>(x >> 16);
    const i16 c = wrap16(-m - 0x8000), e = mul_16_16(c, c), g = mul_16_16(e, e);
    const i16 p = wrap16(c + g + mul_16_16(924, mul_16_16(g, e)) + mul_16_16(7483, g) + mul_16_16(26767, e) +
                         mul_16_16(14313, c));
    return wrap16(shifts * 1024 + (p + 16) / 32 - 0x4000);
}

CosSin SINCOS(u16 phase) {
    const int s = sintbl[phase >> 9], c = sintbl[(phase >> 9) + 32];
    const int d = 4 * (phase & 0x1FF) * 25735 >> 15;  // the rest of the angle, in radians, Q15
    return {wrap16(c - (s * d >> 15)), wrap16(s + (c * d >> 15))};
}

PackedCplx16 CMNGetQuadGenerator(i32 phase) {
    const auto [cos, sin] = SINCOS(static_cast<u16>(static_cast<u32>(phase) >> 16));
    return {cos, sin};
}

i32 CMNGetPhaseDifferent(PackedCplx16 a, PackedCplx16 b) {
    const i64 d = i64{a.re} * b.im - i64{b.re} * a.im, n = i64{a.re} * b.re + i64{a.im} * b.im;
    if (d == 0) return 0;
    // The series holds to 45 degrees; beyond, a tangent of one keeps at least the error's sign.
    if (std::abs(d) >= n) return phase_error_of_tangent(d > 0 ? q31_one : -q31_one);
    return phase_error_of_tangent(static_cast<i32>(d * (i64{1} << 31) / n));
}

i32 GetCplxPhase(Vek64sc z) {
    while (std::max(std::abs(z.re), std::abs(z.im)) > q31_one) z = {z.re / 2, z.im / 2};
    u32 quarters = 0;
    for (; z.re < std::abs(z.im); ++quarters) z = {z.im, -z.re};
    const i32 rest = CMNFixedPointMul32(small_angle({wrap32(z.re), wrap32(z.im)}), to_fixed<i32>(1 / cmath::pi, 31));
    return wrap32(quarters << 30) + rest;
}

}  // namespace k41::pump
