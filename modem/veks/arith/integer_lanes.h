// The lane operations of integer addition, subtraction and multiplication.
//
// Lanes<Op, A, D> says which variants have a kernel and how it is blocked, and gives a register's results in two
// forms: `saturated`, and `exact`, wide enough to be rounded. Scaling up needs only the first, since a value that has
// saturated would saturate again.
#pragma once

#include "modem/veks/arith/combine.h"
#include "modem/veks/core/scaling.h"

namespace veks {

// ---- Exact results, and their rounding: up when the remainder passes one half, or equals it with an odd quotient

struct Unsigned16 {  // for 8-bit outputs
    Register low, high;
    static constexpr int widest_shift = 16;

    static Register at_most_255(Register x) { return _mm_sub_epi16(x, _mm_subs_epu16(x, _mm_set1_epi16(255))); }
    Register saturated() const { return _mm_packus_epi16(at_most_255(low), at_most_255(high)); }

    Register rounded(int shift) const {
        const Register one = _mm_set1_epi16(1);
        const Register half = _mm_set1_epi16(k41::wrap16(1 << (shift - 1)));
        const Register mask = _mm_set1_epi16(k41::wrap16((1 << shift) - 1));
        const auto round = [&](Register x) {
            const Register quotient = _mm_srli_epi16(x, shift);
            const Register excess = _mm_subs_epu16(_mm_add_epi16(x & mask, quotient & one), half);
            return _mm_add_epi16(quotient, _mm_min_epi16(excess, one));
        };
        return _mm_packus_epi16(round(low), round(high));
    }
};

struct Signed32 {  // for 16-bit outputs
    I32x4 low, high;
    static constexpr int widest_shift = 31;

    Register saturated() const { return pack(low, high); }
    Register rounded(int shift) const { return pack(shift_to_even(low, shift), shift_to_even(high, shift)); }
};

struct Signed33 {  // for 32-bit outputs: twice `upper`, plus `low_bit`
    I32x4 upper, low_bit;
    static constexpr int widest_shift = 32;

    Register saturated() const {
        const I32x4 doubled = upper << 1 | low_bit;
        return as<Register>((doubled ^ upper) < 0 ? (upper >> 31) ^ highest<i32> : doubled);
    }

    Register rounded(int shift) const {
        const u32 half = u32{1} << (shift - 1);
        const I32x4 quotient = upper >> (shift - 1);
        const U32x4 remainder = (as<U32x4>(upper) & (half - 1)) << 1 | as<U32x4>(low_bit);
        const I32x4 up = remainder > half - as<U32x4>(quotient & 1);
        return as<Register>(quotient - (up & (quotient != highest<i32>)));
    }
};

// ---- Scaling up; shift is at most the type's digits ----

inline Register widen_low_bytes(Register x) { return _mm_unpacklo_epi8(x, Register{}); }
inline Register widen_high_bytes(Register x) { return _mm_unpackhi_epi8(x, Register{}); }

template <class T>
Register shifted_up(Register x, int shift) {
    if constexpr (std::same_as<T, u8>) {
        return Unsigned16{_mm_slli_epi16(widen_low_bytes(x), shift), _mm_slli_epi16(widen_high_bytes(x), shift)}
            .saturated();
    } else if constexpr (std::same_as<T, i16>) {
        return pack(widen_low(x) << shift, widen_high(x) << shift);
    } else {
        const I32x4 lanes = as<I32x4>(x);
        const I32x4 shifted = lanes << shift;
        return as<Register>(shifted >> shift == lanes ? shifted : (lanes >> 31) ^ highest<i32>);
    }
}

// ---- The rows ----

// Elements per block, by the sign of the scale factor.
struct Blocks {
    int unscaled, down, up;

    constexpr int operator[](VekScaleFactor sf) const { return sf == 0 ? unscaled : sf > 0 ? down : up; }
};

struct KernelRow {
    Variant from;   // the first variant that has a kernel
    Blocks narrow;  // m6 and a6
    Blocks wide;    // w7
};

template <class Op, class A, class D>
struct Lanes {};  // no variant has a kernel

template <class Op>
concept Additive = std::same_as<Op, Add> || std::same_as<Op, Sub>;

template <Additive Op>
struct Lanes<Op, u8, u8> {
    static constexpr KernelRow row{Variant::m6, {32, 8, 16}, {32, 16, 32}};

    static Register saturated(Register a, Register b) {
        return std::same_as<Op, Add> ? _mm_adds_epu8(a, b) : _mm_subs_epu8(b, a);
    }
    static Unsigned16 exact(Register a, Register b) {
        const auto of = [](Register x, Register y) {
            return std::same_as<Op, Add> ? _mm_add_epi16(x, y) : _mm_subs_epu16(y, x);
        };
        return {of(widen_low_bytes(a), widen_low_bytes(b)), of(widen_high_bytes(a), widen_high_bytes(b))};
    }
};

template <Additive Op>
struct Lanes<Op, i16, i16> {
    static constexpr KernelRow row{Variant::m6, {16, 4, 8}, {16, 8, 16}};

    static Register saturated(Register a, Register b) {
        return std::same_as<Op, Add> ? _mm_adds_epi16(a, b) : _mm_subs_epi16(b, a);
    }
    static Signed32 exact(Register a, Register b) {
        return {Op::of(widen_low(a), widen_low(b)), Op::of(widen_high(a), widen_high(b))};
    }
};

template <Additive Op>
struct Lanes<Op, Vek16sc, Vek16sc> : Lanes<Op, i16, i16> {
    static constexpr KernelRow row{Variant::m6, {8, 2, 4}, {8, 4, 8}};
};

template <Additive Op>
struct Lanes<Op, i32, i32> {
    static constexpr KernelRow row{Variant::w7, {}, {8, 8, 8}};

    static Signed33 exact(Register first, Register second) {
        const I32x4 a = as<I32x4>(first), b = as<I32x4>(second);
        const I32x4 low_bits = Op::of(a & 1, b & 1);
        return {Op::of(a >> 1, b >> 1) + (low_bits >> 1), low_bits & 1};
    }
};

template <Additive Op>
struct Lanes<Op, Vek32sc, Vek32sc> : Lanes<Op, i32, i32> {
    static constexpr KernelRow row{Variant::w7, {}, {4, 4, 4}};
};

template <>
struct Lanes<Add, u16, u16> {
    static constexpr KernelRow row{Variant::w7, {}, {16, 0, 0}};

    static Register saturated(Register a, Register b) { return _mm_adds_epu16(a, b); }
};

template <class Op>
struct Lanes<Op, u8, u16> {
    static constexpr KernelRow row{std::same_as<Op, Add> ? Variant::m6 : Variant::w7, {16, 0, 0}, {32, 0, 0}};

    static Register saturated(Register a, Register b) {
        return as<Register>(Op::of(as<I16x8>(widen_low_bytes(a)), as<I16x8>(widen_low_bytes(b))));
    }
};

template <>
struct Lanes<Mul, u8, u8> {
    static constexpr KernelRow row{Variant::m6, {16, 8, 16}, {16, 16, 16}};

    static Unsigned16 exact(Register a, Register b) {
        return {_mm_mullo_epi16(widen_low_bytes(a), widen_low_bytes(b)),
                _mm_mullo_epi16(widen_high_bytes(a), widen_high_bytes(b))};
    }
};

inline Signed32 join_halves(Register low, Register high) {
    return {as<I32x4>(_mm_unpacklo_epi16(low, high)), as<I32x4>(_mm_unpackhi_epi16(low, high))};
}

template <>
struct Lanes<Mul, i16, i16> {
    static constexpr KernelRow row{Variant::m6, {8, 4, 8}, {16, 8, 8}};

    static Signed32 exact(Register a, Register b) { return join_halves(_mm_mullo_epi16(a, b), _mm_mulhi_epi16(a, b)); }
};

template <>
struct Lanes<Mul, u16, i16> {
    static constexpr KernelRow row{Variant::a6, {4, 4, 4}, {8, 8, 8}};

    // Read as signed, an `a` with its top bit set is 65536 too small.
    static Signed32 exact(Register a, Register b) {
        return join_halves(_mm_mullo_epi16(a, b), _mm_add_epi16(_mm_mulhi_epi16(a, b), _mm_srai_epi16(a, 15) & b));
    }
};

template <>
struct Lanes<Mul, i16, i32> {
    static constexpr KernelRow row{Variant::w7, {}, {8, 8, 8}};

    struct Products {
        I32x4 lanes;
        static constexpr int widest_shift = 31;

        Register saturated() const { return as<Register>(lanes); }
        Register rounded(int shift) const { return as<Register>(shift_to_even(lanes, shift)); }
    };

    static Products exact(Register a, Register b) { return {Lanes<Mul, i16, i16>::exact(a, b).low}; }
};

template <>
struct Lanes<Mul, Vek16sc, Vek16sc> {
    static constexpr KernelRow row{Variant::m6, {2, 2, 8}, {4, 4, 4}};

    // With all four parts at -32768 the imaginary part is 2^31, and wraps; one less rounds to the same results.
    static Signed32 exact(Register a, Register b) {
        const I32x4 re = real_products(a, b);
        I32x4 im = imaginary_products(a, b);
        im += im == lowest<i32>;
        return {__builtin_shufflevector(re, im, 0, 4, 1, 5), __builtin_shufflevector(re, im, 2, 6, 3, 7)};
    }
};

}  // namespace veks
