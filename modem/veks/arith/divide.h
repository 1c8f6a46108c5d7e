// Division: Div gives src2 / src1, DivC src / val and DivCRev val / src.
//
// A zero in a vector of divisors gives a fixed value and the warning zero_divisor; a zero constant is refused.
#pragma once

#include "modem/veks/arith/forms.h"

// clang-format off
#define VEKS_DIVIDE_SCALED(X, tag, T) \
    VEKS_VECTORS_SCALED(X, veksDiv_##tag, T, divide) VEKS_CONSTANT_SCALED(X, veksDivC_##tag, T, divide_by)

#define VEKS_INTEGER_DIVISION(X)                     \
    VEKS_DIVIDE_SCALED(X, 8u, u8)                    \
    VEKS_DIVIDE_SCALED(X, 16s, i16)                  \
    VEKS_DIVIDE_SCALED(X, 16sc, Vek16sc)             \
    VEKS_VECTORS_SCALED(X, veksDiv_32s, i32, divide) \
    VEKS_REVERSED(X, veksDivCRev_16u, u16, divide_into)

#define VEKS_DIVIDE_REAL(X, tag, T) \
    VEKS_VECTORS(X, veksDiv_##tag, T, divide) VEKS_CONSTANT(X, veksDivC_##tag, T, divide_by)

#define VEKS_FLOATING_DIVISION(X)      \
    VEKS_DIVIDE_REAL(X, 32f, float)    \
    VEKS_DIVIDE_REAL(X, 32fc, Vek32fc) \
    VEKS_DIVIDE_REAL(X, 64f, double)   \
    VEKS_DIVIDE_REAL(X, 64fc, Vek64fc) \
    VEKS_REVERSED(X, veksDivCRev_32f, float, divide_into)

VEKS_INTEGER_DIVISION(VEKS_DECLARE)
VEKS_FLOATING_DIVISION(VEKS_DECLARE)
