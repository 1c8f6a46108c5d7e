#include "modem/datapump/v34/arithmetic.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "modem/common/const_math.h"

namespace k41::pump {
namespace {

// A turn and a quarter of a sine, so that it serves for the cosine too.
template <int Steps>
constexpr auto sine_table(double peak, double rounding) {
    std::array<i16, Steps + Steps / 4> table{};
    for (unsigned k = 0; k < table.size(); ++k) {
        const double value = peak * cmath::sin(2 * cmath::pi * k / Steps);
        table[k] = static_cast<i16>(value + (value < 0 ? -rounding : rounding));
    }
    return table;
}

// Turns a table's point on by a small angle in radians, Q15.
template <class Table>
CosSin interpolated(const Table& table, unsigned index, int angle) {
    const int s = table[index], c = table[index + table.size() / 5];
    return {sat16(c - mul_q15(s, angle)), sat16(s + mul_q15(c, angle))};
}

constexpr auto sintbl = sine_table<128>(32700, 1e-6);

// The receiver rotates 1664-point symbols, and needs a magnitude that is true to 0.01%.
constexpr int fine_steps = 512;
constexpr auto fine_sines = sine_table<fine_steps>(q15_one, 0.5);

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

}  // namespace

u32 integer_root(u64 x) {
    u32 root = 0;
    for (u32 bit = 1u << 31; bit != 0; bit >>= 1)
        if (u64{root | bit} * (root | bit) <= x) root |= bit;
    return root;
}

i16 Log2(i32 a) {
    const u32 x = static_cast<u32>(std::max(a, 0)) + 1;
    const int whole = findMSB_32u(x);
    // The logarithm of the mantissa, bit by bit: squaring it doubles that.
    u64 mantissa = u64{x} << (31 - whole);
    int log = whole;
    for (int bit = 0; bit < 11; ++bit) {
        mantissa = mantissa * mantissa >> 31;
        const int carry = static_cast<int>(mantissa >> 32);
        mantissa >>= carry;
        log = 2 * log + carry;
    }
    return static_cast<i16>(15 * 1024 - round_shift(log, 1));
}

CosSin SINCOS(u16 phase) { return interpolated(sintbl, phase >> 9, mul_q15(4 * (phase & 0x1FF), 25735)); }

PackedCplx16 CMNGetQuadGenerator(i32 phase) {
    constexpr int step_bits = 23;
    const u32 index = (static_cast<u32>(phase) + (1u << (step_bits - 1))) >> step_bits;
    const i32 rest = wrap32(static_cast<u32>(phase) - (index << step_bits));
    const auto [cos, sin] = interpolated(fine_sines, index, CMNFixedPointMul32(rest, to_fixed<i32>(cmath::pi, 15)));
    return {cos, sin};
}

i32 CMNGetPhaseDifferent(PackedCplx16 a, PackedCplx16 b) { return small_angle(product_conjugate(b, a)); }

i32 GetCplxPhase(Vek64sc z) {
    while (std::max(std::abs(z.re), std::abs(z.im)) > q31_one) z = {z.re / 2, z.im / 2};
    u32 quarters = 0;
    for (; z.re < std::abs(z.im); ++quarters) z = {z.im, -z.re};
    const i32 rest = CMNFixedPointMul32(small_angle({wrap32(z.re), wrap32(z.im)}), to_fixed<i32>(1 / cmath::pi, 31));
    return wrap32(quarters << 30) + rest;
}

}  // namespace k41::pump
