// Saturation, rounding and wrap-around for fixed-point arithmetic. Signed overflow wraps (-fwrapv) and right shifts
// are arithmetic, so plain expressions truncate toward minus infinity; these helpers name every other behaviour.
#pragma once

#include <limits>
#include <utility>

#include "modem/common/types.h"

namespace k41 {

template <class To, class From>
constexpr To saturate(From value) {
    using Limits = std::numeric_limits<To>;
    if (std::cmp_less(value, Limits::min())) return Limits::min();
    if (std::cmp_greater(value, Limits::max())) return Limits::max();
    return static_cast<To>(value);
}

constexpr i16 sat16(auto value) { return saturate<i16>(value); }
constexpr i32 sat32(auto value) { return saturate<i32>(value); }

// Keeps the low bits, where wrapping is what is meant: phases, accumulators.
constexpr i16 wrap16(auto value) { return static_cast<i16>(value); }
constexpr i32 wrap32(auto value) { return static_cast<i32>(value); }

// The magnitude, with the most negative value giving the most positive.
template <class T>
constexpr T abs_sat(T value) {
    if (value == std::numeric_limits<T>::min()) return std::numeric_limits<T>::max();
    return static_cast<T>(value < 0 ? -value : value);
}

// value / 2^bits to the nearest, halves upward; bits is at least 1.
template <class T>
constexpr T round_shift(T value, int bits) {
    return static_cast<T>((value + (T{1} << (bits - 1))) >> bits);
}

// value * 2^bits, for bits of either sign.
template <class T>
constexpr T scale_by(T value, int bits) {
    return static_cast<T>(bits >= 0 ? value << bits : value >> -bits);
}

constexpr i32 mul_q15(i32 a, i32 b) { return (a * b) >> 15; }

// A real number in a fixed-point format with `fraction_bits`, to the nearest, saturated.
template <class To = i16>
constexpr To to_fixed(double value, int fraction_bits) {
    const double scaled = value * static_cast<double>(i64{1} << fraction_bits);
    return saturate<To>(static_cast<i64>(scaled < 0 ? scaled - 0.5 : scaled + 0.5));
}

constexpr i16 q15(double value) { return to_fixed(value, 15); }

}  // namespace k41
