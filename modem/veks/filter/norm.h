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

// The 16-bit kernels check nothing, and L2 takes no root. L1 fits its result for up to 65536 elements.
#define VEKS_NORM_KERNEL_PAIR(X, kind, tag, Result)                                                    \
    X(void, ownps_Norm_##kind##_##tag, (const i16* src, int len, Result* result),                      \
      store(result, static_cast<Result>(exact_norm<Norm::kind>(len, src))))                            \
    X(void, ownps_NormDiff_##kind##_##tag, (const i16* src1, const i16* src2, int len, Result* result), \
      store(result, static_cast<Result>(exact_norm<Norm::kind>(len, src1, src2))))

#define VEKS_NORM_KERNELS(X)                   \
    VEKS_NORM_KERNEL_PAIR(X, Inf, 16s32s, i32) \
    VEKS_NORM_KERNEL_PAIR(X, L1, 16s32u, u32)  \
    VEKS_NORM_KERNEL_PAIR(X, L2, 16s64s, i64)

VEKS_NORMS(VEKS_DECLARE)
VEKS_NORM_KERNELS(VEKS_DECLARE_RETURNING)
