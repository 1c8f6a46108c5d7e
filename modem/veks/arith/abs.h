// Absolute value. The most negative integer gives the most positive; a float just loses its sign bit.
#pragma once

#include "modem/veks/arith/forms.h"

// clang-format off
#define VEKS_ABS(X)                             \
    VEKS_UNARY(X, veksAbs_16s, i16, absolute)   \
    VEKS_UNARY(X, veksAbs_32s, i32, absolute)   \
    VEKS_UNARY(X, veksAbs_32f, float, absolute) \
    VEKS_UNARY(X, veksAbs_64f, double, absolute)

VEKS_ABS(VEKS_DECLARE)
