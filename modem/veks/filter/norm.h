// Norms of a vector, and of the difference of two: the largest magnitude (Inf), the sum of the magnitudes (L1), the
// root of the sum of the squares (L2). A scaled norm is truncated, not rounded.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_NORM_PAIR(X, kind, tag, T, Result, sf, ...)                                                      \
    X(veksNorm_##kind##_##tag, (const T* src, int len, Result* result __VA_OPT__(, __VA_ARGS__)),             \
      norm<Norm::kind>(v, len, result, sf, src))                                                              \
    X(veksNormDiff_##kind##_##tag, (const T* src1, const T* src2, int len, Result* result __VA_OPT__(, __VA_ARGS__)), \
      norm<Norm::kind>(v, len, result, sf, src1, src2))

#define VEKS_NORM(X, kind)                                                \
    VEKS_NORM_PAIR(X, kind, 16s32s_Sfs, i16, i32, sf, VekScaleFactor sf)  \
    VEKS_NORM_PAIR(X, kind, 16s32f, i16, float, 0)                        \
    VEKS_NORM_PAIR(X, kind, 32f, float, float, 0)                         \
    VEKS_NORM_PAIR(X, kind, 64f, double, double, 0)

#define VEKS_NORMS(X) VEKS_NORM(X, Inf) VEKS_NORM(X, L1) VEKS_NORM(X, L2)

VEKS_NORMS(VEKS_DECLARE)
