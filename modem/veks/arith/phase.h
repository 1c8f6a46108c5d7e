// The angle of complex values, given as pairs or as two vectors of parts: in radians, or for integers times 2^-sf.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_PHASE(X, pair_tag, split_tag, T, D)                                            \
    X(veksPhase_##pair_tag, (const VekComplex<T>* src, D* dst, int len),                    \
      phases(v, Points(src), dst, len))                                                     \
    X(veksPhase_##split_tag, (const T* re, const T* im, D* dst, int len),                   \
      phases(v, Points(re, im), dst, len))

#define VEKS_PHASES(X)                                                                         \
    VEKS_PHASE(X, 32fc, 32f, float, float)                                                     \
    VEKS_PHASE(X, 64fc, 64f, double, double)                                                   \
    VEKS_PHASE(X, 16sc32f, 16s32f, i16, float)                                                 \
    X(veksPhase_16sc_Sfs, (const Vek16sc* src, i16* dst, int len, VekScaleFactor sf),          \
      scaled_phases(v, Points(src), dst, len, sf))                                             \
    X(veksPhase_16s_Sfs, (const i16* re, const i16* im, i16* dst, int len, VekScaleFactor sf), \
      scaled_phases(v, Points(re, im), dst, len, sf))                                          \
    X(veksPhase_32sc_Sfs, (const Vek32sc* src, i32* dst, int len, VekScaleFactor sf),          \
      scaled_phases(v, Points(src), dst, len, sf))

// The angle of (x, y) to within 0.07 radian.
#define VEKS_COARSE_PHASE(X) X(long double, Arctan2, (float y, float x), coarse_angle(x, y))

// The packed kernels of the integer forms: for whole radians (f0), and for the angle times `scale`. They check nothing.
#define VEKS_PHASE_KERNELS_OF(X, variant, tag, unit, T, points, ...)                           \
    X(variant, void, Pase_##tag##f0_##unit, (__VA_ARGS__, T* dst, int len),                    \
      packed_whole_radians(Points points, dst, len))                                           \
    X(variant, void, Pase_##tag##_##unit, (__VA_ARGS__, T* dst, int len, float scale),         \
      packed_scaled_phases(Points points, dst, len, scale))

#define VEKS_SINGLE_PHASE_KERNELS(X, variant)                                                  \
    VEKS_PHASE_KERNELS_OF(X, variant, 16s, A6, i16, (re, im), const i16* re, const i16* im)    \
    VEKS_PHASE_KERNELS_OF(X, variant, 16sc, A6, i16, (src), const Vek16sc* src)

#define VEKS_PHASE_KERNELS(X)                                                                  \
    VEKS_SINGLE_PHASE_KERNELS(X, a6) VEKS_SINGLE_PHASE_KERNELS(X, w7)                          \
    VEKS_PHASE_KERNELS_OF(X, w7, 32sc, W7, i32, (src), const Vek32sc* src)

VEKS_PHASES(VEKS_DECLARE)
VEKS_PHASE_KERNELS(VEKS_DECLARE_ONE)
VEKS_COARSE_PHASE(VEKS_DECLARE_RETURNING)
