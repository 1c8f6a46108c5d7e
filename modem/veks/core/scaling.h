// The scale-factor rule, and the ways in which a real number becomes an integer.
#pragma once

#include <algorithm>
#include <cmath>

#include "modem/common/fixed_point.h"
#include "modem/veks/core/element.h"
#include "modem/veks/core/variant.h"

namespace veks {

using k41::saturate;

// value / 2^shift to the nearest integer, ties to even; shift is 1 .. 63.
constexpr i64 shift_to_even(i64 value, int shift) {
    const i64 quotient = value >> shift;
    const u64 half = u64{1} << (shift - 1);
    const u64 remainder = static_cast<u64>(value) & (2 * half - 1);
    return quotient + (remainder + static_cast<u64>(quotient & 1) > half);
}

// The rule: value * 2^-sf, ties to even, saturated. T has 32 bits at most; sf is any int.
template <std::integral T>
constexpr T scale(i64 value, VekScaleFactor sf) {
    constexpr int widest_useful_shift = std::min(std::numeric_limits<T>::digits, 31);
    if (sf > 0) return sf < 64 ? saturate<T>(shift_to_even(value, sf)) : T{0};
    return saturate<T>(i64{saturate<T>(value)} << -std::max(sf, -widest_useful_shift));
}

template <ComplexElement T>
constexpr T scale(Complex<i64> value, VekScaleFactor sf) {
    return {scale<Part<T>>(value.re, sf), scale<Part<T>>(value.im, sf)};
}

// Whether a variant computes on T in T's own precision, rather than in the x87 unit.
template <class T>
constexpr bool has_packed(Variant v) {
    return std::same_as<Part<T>, float> ? has_hzb(v) : has_hzb2(v);
}

// 2^-sf, with sf limited to what Real can express: a huge one neither spins nor makes zero times infinity.
template <std::floating_point Real>
Real scale_multiplier(VekScaleFactor sf) {
    constexpr int range = std::numeric_limits<Real>::max_exponent;
    return std::ldexp(Real{1}, -std::clamp(sf, 1 - range, range - 2));
}

// Limits x to the range of the integer type T. A NaN gives the lower limit.
template <std::integral T, std::floating_point Real>
constexpr Real limited_to(Real x) {
    static_assert(std::numeric_limits<Real>::digits >= std::numeric_limits<T>::digits);
    return x >= Real{highest<T>} ? Real{highest<T>} : x > Real{lowest<T>} ? x : Real{lowest<T>};
}

// x fits an i32. The x87 unit can truncate only by changing its control word, which is slow; a double's whole part is
// at most one too large.
template <std::floating_point Real>
constexpr i32 whole_part(Real x) {
    if constexpr (!std::same_as<Real, Extended>) return static_cast<i32>(x);
    const auto whole = static_cast<i32>(static_cast<double>(x));
    return whole > 0 ? whole - (whole > x) : whole + (whole < 0 && whole < x);
}

// To the nearest, ties to even, saturated, whatever the processor's rounding mode.
template <std::integral T, std::floating_point Real>
constexpr T round_to_even(Real x) {
    x = limited_to<T>(x);
    const i32 whole = whole_part(x);
    const Real twice_fraction = 2 * (x - static_cast<Real>(whole));
    const bool odd = whole & 1;
    const bool up = twice_fraction > 1 || (twice_fraction == 1 && odd);
    const bool down = twice_fraction < -1 || (twice_fraction == -1 && odd);
    return static_cast<T>(whole + up - down);
}

// Drops the fraction and saturates. Only px does so from the full extended value; the others go through a double.
template <std::integral T>
constexpr T truncate(Variant v, Extended x) {
    x = limited_to<T>(x);
    return static_cast<T>(v == Variant::px ? whole_part(x) : whole_part(static_cast<double>(x)));
}

// To the nearest, halves away from zero, saturated.
template <std::integral T>
constexpr T round_away(Variant v, Extended x) {
    return truncate<T>(v, x >= 0 ? x + 0.5L : x - 0.5L);
}

}  // namespace veks
