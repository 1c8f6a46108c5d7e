// Raising the sample rate by inserting zeros, and lowering it by dropping samples. Neither filters.
//
// Samples are moved as bit patterns, so the w7 kernels go by the element's size alone: 4 bytes (32f and 16sc), 8 (64f
// and 32fc) and 16 (64fc). Factor 2 has kernels of its own.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_SAMPLE_DOWN_KERNELS(X, tag, W)                                                   \
    X(w7, void, ownsSampleDown##tag##_W7,                                                     \
      (const W* src, int src_len, W* dst, int* dst_len, int factor, VekSamplingPhase* phase), \
      sample_down_elements(src, src_len, dst, dst_len, factor, phase))                        \
    X(w7, void, ownsSampleDown##tag##_2_W7,                                                   \
      (const W* src, int src_len, W* dst, int* dst_len, VekSamplingPhase* phase),             \
      sample_down_elements(src, src_len, dst, dst_len, 2, phase))

// The general up-sampling kernels take the step between inputs' outputs in bytes; the 8-byte one its phase too.
#define VEKS_SAMPLING_KERNELS(X)                                                                                 \
    VEKS_SAMPLE_DOWN_KERNELS(X, 32f, u32)                                                                        \
    VEKS_SAMPLE_DOWN_KERNELS(X, 64f, u64)                                                                        \
    VEKS_SAMPLE_DOWN_KERNELS(X, 64fc, Vek64sc)                                                                   \
    X(w7, void, ownsSampleUp32f_W7, (const u32* src, int n, u32* dst, int outputs, int stride_bytes, int phase), \
      sample_up_elements(src, n, dst, outputs, stride_bytes / int{sizeof(u32)}, phase))                          \
    X(w7, void, ownsSampleUp32f_2_W7, (const u32* src, int n, u32* dst, int phase),                              \
      sample_up_elements(src, n, dst, 2 * n, 2, phase))                                                          \
    X(w7, void, ownsSampleUp32fc_W7, (const u64* src, int n, u64* dst, int stride_bytes, int phase_bytes),       \
      sample_up_elements(src, n, dst, n * (stride_bytes / int{sizeof(u64)}), stride_bytes / int{sizeof(u64)},    \
                         phase_bytes / int{sizeof(u64)}))                                                        \
    X(w7, void, ownsSampleUp32fc_2_W7, (const u64* src, int n, u64* dst, int phase),                             \
      sample_up_elements(src, n, dst, 2 * n, 2, phase))                                                          \
    X(w7, void, ownsSampleUp64fc_2_W7, (const Vek64sc* src, int n, Vek64sc* dst, int phase),                     \
      sample_up_elements(src, n, dst, 2 * n, 2, phase))

#define VEKS_SAMPLER(X, name, T, body)                                                              \
    X(name, (const T* src, int src_len, T* dst, int* dst_len, int factor, VekSamplingPhase* phase), \
      body(v, src, src_len, dst, dst_len, factor, phase))

#define VEKS_UP_AND_DOWN(X, tag, T) \
    VEKS_SAMPLER(X, veksSampleUp_##tag, T, sample_up) VEKS_SAMPLER(X, veksSampleDown_##tag, T, sample_down)

#define VEKS_SAMPLING(X)               \
    VEKS_UP_AND_DOWN(X, 16s, i16)      \
    VEKS_UP_AND_DOWN(X, 16sc, Vek16sc) \
    VEKS_UP_AND_DOWN(X, 32f, float)    \
    VEKS_UP_AND_DOWN(X, 32fc, Vek32fc) \
    VEKS_UP_AND_DOWN(X, 64f, double)   \
    VEKS_UP_AND_DOWN(X, 64fc, Vek64fc)

VEKS_SAMPLING_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_SAMPLING(VEKS_DECLARE)
