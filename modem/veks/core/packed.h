// A packed register and the few moves that every kernel makes with it.
#pragma once

#include <emmintrin.h>

#include "modem/veks/core/element.h"

namespace veks {

using Register [[gnu::vector_size(16)]] = long long;
using I16x8 [[gnu::vector_size(16)]] = i16;
using I32x4 [[gnu::vector_size(16)]] = i32;
using U32x4 [[gnu::vector_size(16)]] = u32;
using F32x4 [[gnu::vector_size(16)]] = float;
using F64x2 [[gnu::vector_size(16)]] = double;

template <std::floating_point Real>
using RealLanes = std::conditional_t<std::same_as<Real, float>, F32x4, F64x2>;

// The same bits, seen as other lanes.
template <class To, class From>
[[gnu::always_inline]] inline To as(From lanes) {
    return reinterpret_cast<To>(lanes);
}

// Moves the low `bytes` of a register, at any address. A load clears the rest.
template <int bytes = 16>
[[gnu::always_inline]] inline Register load_register(const void* from) {
    if constexpr (bytes == 16) return _mm_loadu_si128(static_cast<const __m128i_u*>(from));
    std::conditional_t<bytes == 8, long long, u32> low = 0;
    __builtin_memcpy(&low, from, bytes < 8 ? bytes : 8);
    return Register{low, 0};
}

template <int bytes = 16>
[[gnu::always_inline]] inline void store_register(void* to, Register lanes) {
    __builtin_memcpy(to, &lanes, bytes);
}

// In each 32-bit lane, the sum of the products of its two 16-bit halves.
[[gnu::always_inline]] inline I32x4 multiply_add(Register a, Register b) { return as<I32x4>(_mm_madd_epi16(a, b)); }

// 32-bit lanes to 16 bits, saturating.
[[gnu::always_inline]] inline Register pack(I32x4 low, I32x4 high) {
    return _mm_packs_epi32(as<Register>(low), as<Register>(high));
}

// 32-bit lanes to 16 bits, clipped to either side of 0x7FFF: saturated, then kept off -32768.
[[gnu::always_inline]] inline Register pack_clipped(I32x4 low, I32x4 high) {
    return _mm_max_epi16(pack(low, high), _mm_set1_epi16(-0x7FFF));
}

// The low or high four 16-bit lanes, sign-extended.
[[gnu::always_inline]] inline I32x4 widen_low(Register x) { return as<I32x4>(_mm_unpacklo_epi16(x, x)) >> 16; }
[[gnu::always_inline]] inline I32x4 widen_high(Register x) { return as<I32x4>(_mm_unpackhi_epi16(x, x)) >> 16; }

// (re, im) to (im, re), for 16-bit complex lanes.
[[gnu::always_inline]] inline Register swap_parts(Register z) {
    constexpr int order = _MM_SHUFFLE(2, 3, 0, 1);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(z, order), order);
}

// The real parts of 16-bit complex products. Negating -32768 would overflow, so a.im is complemented instead, and
// the b.im that this loses is added back.
[[gnu::always_inline]] inline I32x4 real_products(Register a, Register b) {
    constexpr I32x4 imaginary_halves = I32x4{} + ~0xFFFF;
    return multiply_add(a ^ as<Register>(imaginary_halves), b) + (as<I32x4>(b) >> 16);
}

[[gnu::always_inline]] inline I32x4 imaginary_products(Register a, Register b) {
    return multiply_add(swap_parts(a), b);
}

// x / 2^shift to the nearest, ties to even; shift is 1 .. 31.
[[gnu::always_inline]] inline I32x4 shift_to_even(I32x4 x, int shift) {
    const i32 half = 1 << (shift - 1);
    const I32x4 quotient = x >> shift;
    return quotient - ((x & (2 * half - 1)) > half - (quotient & 1));
}

// Wraps.
[[gnu::always_inline]] inline i32 sum_of_lanes(I32x4 x) {
    x += __builtin_shufflevector(x, x, 2, 3, 0, 1);
    return (x + __builtin_shufflevector(x, x, 1, 0, 3, 2))[0];
}

// Floats to 32-bit integers, saturating. Rounding is by the mode of the HZB unit.
[[gnu::always_inline]] inline I32x4 to_integers(F32x4 x, I32x4 for_nan) {
    const I32x4 converted = as<I32x4>(_mm_cvtps_epi32(x));  // the most negative integer when out of range
    return x == x ? converted ^ (x >= 0x1p31f) : for_nan;
}

}  // namespace veks
