// Absolute value. The most negative integer gives the most positive; a float just loses its sign bit.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_ABS_KERNELS(X)                                                                           \
    X(m6, void, ownveksAbs_16s, (const i16* src, i16* dst, int len), absolute_lanes(v, src, dst, len))   \
    X(w7, void, ownveksAbs_32s, (const i32* src, i32* dst, int len), absolute_lanes(v, src, dst, len))   \
    X(m6, void, ownveksAbs_32f, (const float* src, float* dst, int len), absolute_lanes(v, src, dst, len)) \
    X(m6, void, ownveksAbs_64f, (const double* src, double* dst, int len), absolute_lanes(v, src, dst, len)) \
    X(m6, void, ownveksAbs_64f_I, (double* src_dst, int len), absolute_lanes(v, src_dst, src_dst, len))

// Each in-place form but one passes its vector twice to the kernel of the other form.
#define VEKS_ABS_OF(X, name, T, in_place_kernel)                                                   \
    X(name, (const T* src, T* dst, int len), absolute(v, src, dst, len, kernels::own##name))       \
    X(name##_I, (T* src_dst, int len), absolute(v, src_dst, src_dst, len, kernels::in_place_kernel))

#define VEKS_ABS(X)                                        \
    VEKS_ABS_OF(X, veksAbs_16s, i16, ownveksAbs_16s)       \
    VEKS_ABS_OF(X, veksAbs_32s, i32, ownveksAbs_32s)       \
    VEKS_ABS_OF(X, veksAbs_32f, float, ownveksAbs_32f)     \
    VEKS_ABS_OF(X, veksAbs_64f, double, ownveksAbs_64f_I)

VEKS_ABS_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_ABS(VEKS_DECLARE)
