// Square roots. A negative element gives 0 (or NaN) and the warning negative_root; a complex one gives its principal
// root, whose real part is not negative.
#pragma once

#include "modem/veks/arith/forms.h"

// clang-format off
#define VEKS_SQUARE_ROOTS(X)                                     \
    VEKS_UNARY_SCALED(X, veksSqrt_8u, u8, integer_roots)         \
    VEKS_UNARY_SCALED(X, veksSqrt_16u, u16, integer_roots)       \
    VEKS_UNARY_SCALED(X, veksSqrt_16s, i16, integer_roots)       \
    VEKS_UNARY_SCALED(X, veksSqrt_64s, i64, integer_roots)       \
    VEKS_UNARY_SCALED(X, veksSqrt_16sc, Vek16sc, complex_roots)  \
    VEKS_UNARY(X, veksSqrt_32f, float, real_roots)               \
    VEKS_UNARY(X, veksSqrt_64f, double, real_roots)              \
    VEKS_UNARY(X, veksSqrt_32fc, Vek32fc, complex_roots)         \
    VEKS_UNARY(X, veksSqrt_64fc, Vek64fc, complex_roots)

VEKS_SQUARE_ROOTS(VEKS_DECLARE)
