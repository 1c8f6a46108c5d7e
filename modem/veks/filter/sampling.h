// Raising the sample rate by inserting zeros, and lowering it by dropping samples. Neither filters.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_SAMPLER(X, name, T, body)                                                             \
    X(name, (const T* src, int src_len, T* dst, int* dst_len, int factor, VekSamplingPhase* phase), \
      body(src, src_len, dst, dst_len, factor, phase))

#define VEKS_UP_AND_DOWN(X, tag, T) \
    VEKS_SAMPLER(X, veksSampleUp_##tag, T, sample_up) VEKS_SAMPLER(X, veksSampleDown_##tag, T, sample_down)

#define VEKS_SAMPLING(X)               \
    VEKS_UP_AND_DOWN(X, 16s, i16)      \
    VEKS_UP_AND_DOWN(X, 16sc, Vek16sc) \
    VEKS_UP_AND_DOWN(X, 32f, float)    \
    VEKS_UP_AND_DOWN(X, 32fc, Vek32fc) \
    VEKS_UP_AND_DOWN(X, 64f, double)   \
    VEKS_UP_AND_DOWN(X, 64fc, Vek64fc)

VEKS_SAMPLING(VEKS_DECLARE)
