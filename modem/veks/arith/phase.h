// The angle of complex values, given as pairs or as two vectors of parts: in radians, or for integers times 2^-sf.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
// The packed kernels, with the arguments of the routines they serve. Those of the integer forms come in two: for whole
// radians (f0), and for the angle times `scale`.
#define VEKS_PHASE_KERNEL(X, first, name, T, D, points, ...)                                  \
    X(first, void, name, (__VA_ARGS__, D* dst, int len), phases_of(v, Points points, dst, len))

#define VEKS_SCALED_PHASE_KERNELS(X, first, tag, unit, T, points, ...)                         \
    X(first, void, Pase_##tag##f0_##unit, (__VA_ARGS__, T* dst, int len),                      \
      packed_whole_radians(Points points, dst, len))                                           \
    X(first, void, Pase_##tag##_##unit, (__VA_ARGS__, T* dst, int len, float scale),           \
      packed_scaled_phases(Points points, dst, len, scale))

#define VEKS_PHASE_KERNELS(X)                                                                              \
    VEKS_PHASE_KERNEL(X, a6, Pase_32f_A6, float, float, (re, im), const float* re, const float* im)       \
    VEKS_PHASE_KERNEL(X, a6, Pase_32fc_A6, float, float, (src), const Vek32fc* src)                       \
    VEKS_PHASE_KERNEL(X, a6, Pase_16s32f_A6, i16, float, (re, im), const i16* re, const i16* im)          \
    VEKS_PHASE_KERNEL(X, a6, Pase_16sc32f_A6, i16, float, (src), const Vek16sc* src)                      \
    VEKS_PHASE_KERNEL(X, w7, Phase_64f_W7, double, double, (re, im), const double* re, const double* im)  \
    VEKS_PHASE_KERNEL(X, w7, Phase_64fc_W7, double, double, (src), const Vek64fc* src)                    \
    VEKS_SCALED_PHASE_KERNELS(X, a6, 16s, A6, i16, (re, im), const i16* re, const i16* im)                \
    VEKS_SCALED_PHASE_KERNELS(X, a6, 16sc, A6, i16, (src), const Vek16sc* src)                            \
    VEKS_SCALED_PHASE_KERNELS(X, w7, 32sc, W7, i32, (src), const Vek32sc* src)

#define VEKS_PHASE(X, pair_tag, split_tag, T, D, kernel_tag)                                                    \
    X(veksPhase_##pair_tag, (const VekComplex<T>* src, D* dst, int len),                                        \
      phases(v, Points(src), dst, len, kernels::Pase_##pair_tag##kernel_tag, src, dst, len))                    \
    X(veksPhase_##split_tag, (const T* re, const T* im, D* dst, int len),                                       \
      phases(v, Points(re, im), dst, len, kernels::Pase_##split_tag##kernel_tag, re, im, dst, len))

#define VEKS_SCALED_PHASE(X, name, tag, unit, parameters, points, ...)                                           \
    X(name, parameters,                                                                                         \
      scaled_phases(v, Points points, dst, len, sf, kernels::Pase_##tag##f0_##unit, kernels::Pase_##tag##_##unit, \
                    [=](auto kernel, auto... scale) { kernel(__VA_ARGS__, dst, len, scale...); }))

#define VEKS_PHASES(X)                                                                                   \
    VEKS_PHASE(X, 32fc, 32f, float, float, _A6)                                                          \
    VEKS_PHASE(X, 16sc32f, 16s32f, i16, float, _A6)                                                      \
    X(veksPhase_64fc, (const Vek64fc* src, double* dst, int len),                                        \
      phases(v, Points(src), dst, len, kernels::Phase_64fc_W7, src, dst, len))                           \
    X(veksPhase_64f, (const double* re, const double* im, double* dst, int len),                         \
      phases(v, Points(re, im), dst, len, kernels::Phase_64f_W7, re, im, dst, len))                      \
    VEKS_SCALED_PHASE(X, veksPhase_16sc_Sfs, 16sc, A6, (const Vek16sc* src, i16* dst, int len, VekScaleFactor sf), \
                      (src), src)                                                                        \
    VEKS_SCALED_PHASE(X, veksPhase_16s_Sfs, 16s, A6,                                                     \
                      (const i16* re, const i16* im, i16* dst, int len, VekScaleFactor sf), (re, im), re, im) \
    VEKS_SCALED_PHASE(X, veksPhase_32sc_Sfs, 32sc, W7, (const Vek32sc* src, i32* dst, int len, VekScaleFactor sf), \
                      (src), src)

// The angle of (x, y) to within 0.07 radian.
#define VEKS_COARSE_PHASE(X) X(long double, Arctan2, (float y, float x), coarse_angle(x, y))

VEKS_PHASE_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_PHASES(VEKS_DECLARE)
VEKS_COARSE_PHASE(VEKS_DECLARE_RETURNING)
