// A point of the signal plane, and the fixed-point complex arithmetic that the QAM modems do on it.
#pragma once

#include <algorithm>

#include "modem/common/types.h"

namespace k41::pump {

struct Iq {
    i32 i = 0;
    i32 q = 0;

    friend constexpr bool operator==(Iq, Iq) = default;
    friend constexpr Iq operator+(Iq a, Iq b) { return {a.i + b.i, a.q + b.q}; }
    friend constexpr Iq operator-(Iq a, Iq b) { return {a.i - b.i, a.q - b.q}; }
    friend constexpr Iq operator-(Iq a) { return {-a.i, -a.q}; }
    friend constexpr Iq operator*(Iq a, i32 k) { return {a.i * k, a.q * k}; }
    friend constexpr Iq operator*(Iq a, Iq b) { return {a.i * b.i - a.q * b.q, a.i * b.q + a.q * b.i}; }
    friend constexpr Iq operator>>(Iq a, int n) { return {a.i >> n, a.q >> n}; }
    constexpr Iq& operator+=(Iq b) { return *this = *this + b; }
};

constexpr Iq conjugate(Iq a) { return {a.i, -a.q}; }
constexpr i32 dot(Iq a, Iq b) { return a.i * b.i + a.q * b.q; }

// |a| |b| sin(angle from a to b).
constexpr i32 cross(Iq a, Iq b) { return a.i * b.q - a.q * b.i; }

// The squared length, held at the largest 32-bit value.
constexpr i32 power(Iq a) { return static_cast<i32>(std::min<i64>(i64{a.i} * a.i + i64{a.q} * a.q, 0x7FFFFFFF)); }

// The length without a square root: the longer side plus half the shorter, at most 12 % too long.
constexpr i32 rough_length(Iq a) {
    const i32 x = a.i < 0 ? -a.i : a.i;
    const i32 y = a.q < 0 ? -a.q : a.q;
    // Which side is longer is a coin toss on a signal; the shorter one is found by xor so that no branch guesses it.
    const i32 longer = std::max(x, y);
    return longer + (x ^ y ^ longer) / 2;
}

constexpr Iq rounded(Iq a, int shift) { return (a + Iq{1, 1} * (1 << (shift - 1))) >> shift; }
constexpr Iq clipped(Iq a, i32 limit = 0x7FFF) {
    return {std::clamp(a.i, -limit, limit), std::clamp(a.q, -limit, limit)};
}

// Turns a point by the angle of a Q15 unit vector.
constexpr Iq rotated(Iq a, Iq phasor) { return rounded(a * phasor, 15); }

// Counter-clockwise from the first.
constexpr int quadrant_of(Iq a) { return (a.q < 0) << 1 | ((a.i < 0) != (a.q < 0)); }

// Turns a point counter-clockwise by whole right angles.
constexpr Iq quarter_turns(Iq a, int turns) {
    if (turns & 1) a = {-a.q, a.i};
    return turns & 2 ? -a : a;
}

}  // namespace k41::pump
