// Four integers of any width as 32-bit lanes or as doubles, and back; and the few functions of real and complex lanes.
#pragma once

#include <cmath>

#include "modem/veks/core/walker.h"

namespace veks {

// The first four integers of a register, as 32-bit lanes.
template <std::integral S>
I32x4 to_32_bits(Register x) {
    if constexpr (sizeof(S) == 1) x = _mm_unpacklo_epi8(x, x);
    if constexpr (sizeof(S) <= 2) x = _mm_unpacklo_epi16(x, x);
    constexpr int surplus = 32 - 8 * sizeof(S);
    return std::signed_integral<S> ? as<I32x4>(x) >> surplus : as<I32x4>(as<U32x4>(x) >> surplus);
}

// The reverse, saturating.
template <std::integral D>
Register from_32_bits(I32x4 x) {
    if constexpr (std::same_as<D, i32>) return as<Register>(x);
    if constexpr (std::same_as<D, u16>) {
        const I32x4 centred = (x & (x > 0)) - 0x8000;
        return pack(centred, centred) ^ _mm_set1_epi16(lowest<i16>);
    }
    const Register words = pack(x, x);
    if constexpr (std::same_as<D, i8>) return _mm_packs_epi16(words, words);
    if constexpr (std::same_as<D, u8>) return _mm_packus_epi16(words, words);
    return words;
}

// The two lanes of each, rounded by the mode of the HZB unit. A NaN gives the upper limit.
inline I32x4 to_integers(F64x2 low, F64x2 high) {
    const auto pair = [](F64x2 x) { return _mm_cvtpd_epi32(_mm_min_pd(x, _mm_set1_pd(highest<i32>))); };
    return as<I32x4>(_mm_unpacklo_epi64(pair(low), pair(high)));
}

inline F64x2 low_doubles(I32x4 x) { return _mm_cvtepi32_pd(as<Register>(x)); }
inline F64x2 high_doubles(I32x4 x) { return low_doubles(__builtin_shufflevector(x, x, 2, 3, 2, 3)); }

// Applies a function of double lanes to the first four T of each register; rounds and saturates what it gives.
template <std::integral T>
[[gnu::always_inline]] inline Register through_doubles(const auto& function, auto... registers) {
    return from_32_bits<T>(to_integers(function(low_doubles(to_32_bits<T>(registers))...),
                                       function(high_doubles(to_32_bits<T>(registers))...)));
}

// Whether every lane is a positive normal number.
template <class Real>
bool all_normal(RealLanes<Real> x) {
    const auto held = [](auto comparison) { return _mm_movemask_epi8(as<Register>(comparison)); };
    return (held(x >= std::numeric_limits<Real>::min()) & held(x <= highest<Real>)) == 0xFFFF;
}

// Of complex lanes: the real parts twice over, the imaginary parts twice over, and the product with j.
inline F32x4 real_parts(F32x4 z) { return __builtin_shufflevector(z, z, 0, 0, 2, 2); }
inline F64x2 real_parts(F64x2 z) { return __builtin_shufflevector(z, z, 0, 0); }
inline F32x4 imaginary_parts(F32x4 z) { return __builtin_shufflevector(z, z, 1, 1, 3, 3); }
inline F64x2 imaginary_parts(F64x2 z) { return __builtin_shufflevector(z, z, 1, 1); }
inline F32x4 times_j(F32x4 z) { return F32x4{-1, 1, -1, 1} * __builtin_shufflevector(z, z, 1, 0, 3, 2); }
inline F64x2 times_j(F64x2 z) { return F64x2{-1, 1} * __builtin_shufflevector(z, z, 1, 0); }

inline F32x4 square_roots(F32x4 x) { return _mm_sqrt_ps(x); }
inline F64x2 square_roots(F64x2 x) { return _mm_sqrt_pd(x); }

// The walk for operations that cost a division or a root: with the parts apart, one serves a whole register of
// elements. `lanes(x, y, result)` may decline a group that holds a special value, which then goes through `rule`.
template <class Real>
void walk_by_parts(Operand<Complex<Real>> a, Operand<Complex<Real>> b, Complex<Real>* dst, int len, const auto& rule,
                   const auto& lanes) {
    constexpr int step = sizeof(Register) / sizeof(Real);
    const int tail = len - len % step;
    for (int i = 0; i < tail; i += step) {
        const auto separated = [i](Operand<Complex<Real>> from) {
            const auto low = as<RealLanes<Real>>(load_register(from.at(i)));
            const auto high = as<RealLanes<Real>>(load_register(from.at(i + step / 2)));
            if constexpr (step == 2)
                return Complex<F64x2>{_mm_unpacklo_pd(low, high), _mm_unpackhi_pd(low, high)};
            else
                return Complex<F32x4>{__builtin_shufflevector(low, high, 0, 2, 4, 6),
                                      __builtin_shufflevector(low, high, 1, 3, 5, 7)};
        };
        Complex<RealLanes<Real>> result;
        if (!lanes(separated(a), separated(b), result)) {
            walk_singly(a, b, dst, i, i + step, rule);
            continue;
        }
#pragma GCC unroll 4
        for (int lane = 0; lane < step; ++lane) store(dst + i + lane, {result.re[lane], result.im[lane]});
    }
    walk_singly(a, b, dst, tail, len, rule);
}

// Whether a comparison held in any lane.
inline bool any_lane(auto comparison) { return _mm_movemask_epi8(as<Register>(comparison)) != 0; }

// These two work alike on numbers and on lanes.
template <class Real>
Real magnitude(Real x) {
    if constexpr (std::floating_point<Real>)
        return std::fabs(x);
    else
        return as<Real>(as<Register>(x) & ~as<Register>(-Real{}));
}

template <class Real>
Real with_sign_of(Real x, Real other) {
    if constexpr (std::floating_point<Real>)
        return std::copysign(x, other);
    else
        return as<Real>(as<Register>(magnitude(x)) | (as<Register>(other) & as<Register>(-Real{})));
}

}  // namespace veks
