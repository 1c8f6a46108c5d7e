// Norms of a vector, and of the difference of two: the largest magnitude (Inf), the sum of the magnitudes (L1), the
// root of the sum of the squares (L2). A scaled norm is truncated, not rounded.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_NORM_PAIR(X, kind, tag, T, Result, kernels_of, sf, ...)                                                  \
    X(veksNorm_##kind##_##tag, (const T* src, int len, Result* result __VA_OPT__(, __VA_ARGS__)),                     \
      norm<Norm::kind>(v, len, result, sf, VEKS_NORM_KERNEL_OF(kernels_of, Norm_##kind##_##tag), src))                \
    X(veksNormDiff_##kind##_##tag, (const T* src1, const T* src2, int len, Result* result __VA_OPT__(, __VA_ARGS__)), \
      norm<Norm::kind>(v, len, result, sf, VEKS_NORM_KERNEL_OF(kernels_of, NormDiff_##kind##_##tag), src1, src2))

// Only the floating-point norms have kernels of their own name; the 16-bit ones run the exact kernels below.
#define VEKS_NORM_KERNEL_OF(has_kernels, name) VEKS_NORM_KERNEL_##has_kernels(name)
#define VEKS_NORM_KERNEL_packed(name) kernels::ownps_##name
#define VEKS_NORM_KERNEL_exact(name) no_kernel

#define VEKS_NORM(X, kind)                                                      \
    VEKS_NORM_PAIR(X, kind, 16s32s_Sfs, i16, i32, exact, sf, VekScaleFactor sf) \
    VEKS_NORM_PAIR(X, kind, 16s32f, i16, float, exact, 0)                       \
    VEKS_NORM_PAIR(X, kind, 32f, float, float, packed, 0)                       \
    VEKS_NORM_PAIR(X, kind, 64f, double, double, packed, 0)

#define VEKS_NORMS(X) VEKS_NORM(X, Inf) VEKS_NORM(X, L1) VEKS_NORM(X, L2)

// The kernels check nothing, and L2 takes no root. The 16-bit ones are exact; L1 fits its result for up to 65536
// elements. The packed variants have kernels for floats (a6 and w7) and doubles (w7).
#define VEKS_NORM_KERNEL_PAIR(X, first, kind, tag, T, Result, body)                                        \
    X(first, void, ownps_Norm_##kind##_##tag, (const T* src, int len, Result* result),                     \
      body<Norm::kind>(len, result, src))                                                                  \
    X(first, void, ownps_NormDiff_##kind##_##tag, (const T* src1, const T* src2, int len, Result* result), \
      body<Norm::kind>(len, result, src1, src2))

#define VEKS_FLOAT_NORM_KERNELS(X, kind)                                     \
    VEKS_NORM_KERNEL_PAIR(X, a6, kind, 32f, float, float, write_packed_norm) \
    VEKS_NORM_KERNEL_PAIR(X, w7, kind, 64f, double, double, write_packed_norm)

#define VEKS_NORM_KERNELS(X)                                              \
    VEKS_NORM_KERNEL_PAIR(X, px, Inf, 16s32s, i16, i32, write_exact_norm) \
    VEKS_NORM_KERNEL_PAIR(X, px, L1, 16s32u, i16, u32, write_exact_norm)  \
    VEKS_NORM_KERNEL_PAIR(X, px, L2, 16s64s, i16, i64, write_exact_norm)  \
    VEKS_FLOAT_NORM_KERNELS(X, Inf) VEKS_FLOAT_NORM_KERNELS(X, L1) VEKS_FLOAT_NORM_KERNELS(X, L2)

VEKS_NORM_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_NORMS(VEKS_DECLARE)
