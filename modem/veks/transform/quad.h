// Four complex values side by side, as a register of real parts and one of imaginary parts: how a6 and w7 compute.
// Stored as it stands, a Quad takes the 32 bytes of the same four values interleaved.
#pragma once

#include "modem/veks/core/packed.h"

namespace veks {

using Quad = Complex<F32x4>;

[[gnu::always_inline]] inline Quad load_quad(const Vek32fc* from) {
    return {as<F32x4>(load_register(from)), as<F32x4>(load_register(from + 2))};
}

[[gnu::always_inline]] inline void store_quad(Vek32fc* to, Quad z) {
    store_register(to, as<Register>(z.re));
    store_register(to + 2, as<Register>(z.im));
}

// From two registers of interleaved values, and back.
[[gnu::always_inline]] inline Quad separated(Quad pairs) {
    return {__builtin_shufflevector(pairs.re, pairs.im, 0, 2, 4, 6),
            __builtin_shufflevector(pairs.re, pairs.im, 1, 3, 5, 7)};
}

[[gnu::always_inline]] inline Quad interleaved(Quad z) {
    return {_mm_unpacklo_ps(z.re, z.im), _mm_unpackhi_ps(z.re, z.im)};
}

[[gnu::always_inline]] inline Quad reversed(Quad z) {
    return map_parts(z, [](F32x4 x) { return __builtin_shufflevector(x, x, 3, 2, 1, 0); });
}

// The values value(0) .. value(3).
Quad make_quad(const auto& value) {
    const Vek32fc four[] = {value(0), value(1), value(2), value(3)};
    return separated(load_quad(four));
}

}  // namespace veks
