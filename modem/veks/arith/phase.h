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

VEKS_PHASES(VEKS_DECLARE)
