// Sums, means, extremes, and the search of a sorted table. An Indx form gives the first occurrence; its index may be
// null. The hint `fast` lets a6 and w7 sum floats in single precision.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_SCALED_STATISTIC(X, name, T, Result, body) \
    X(name, (const T* src, int len, Result* result, VekScaleFactor sf), body(src, len, result, sf))

#define VEKS_SINGLE_SUMS(X, tag, T)                                                                            \
    X(veksSum_##tag, (const T* src, int len, T* sum, VekAlgHint hint), divided_sum(v, src, len, sum, 1, hint)) \
    X(veksMean_##tag, (const T* src, int len, T* mean, VekAlgHint hint), divided_sum(v, src, len, mean, len, hint))

#define VEKS_DOUBLE_SUMS(X, tag, T)                                                     \
    X(veksSum_##tag, (const T* src, int len, T* sum), divided_sum(v, src, len, sum, 1)) \
    X(veksMean_##tag, (const T* src, int len, T* mean), divided_sum(v, src, len, mean, len))

#define VEKS_SUMS(X)                                                             \
    VEKS_SCALED_STATISTIC(X, veksSum_16s_Sfs, i16, i16, scaled_sum)              \
    VEKS_SCALED_STATISTIC(X, veksSum_16s32s_Sfs, i16, i32, scaled_sum)           \
    VEKS_SCALED_STATISTIC(X, veksSum_16sc_Sfs, Vek16sc, Vek16sc, scaled_sum)     \
    VEKS_SCALED_STATISTIC(X, veksSum_16sc32sc_Sfs, Vek16sc, Vek32sc, scaled_sum) \
    VEKS_SCALED_STATISTIC(X, veksMean_16s_Sfs, i16, i16, scaled_mean)            \
    VEKS_SCALED_STATISTIC(X, veksMean_16sc_Sfs, Vek16sc, Vek16sc, scaled_mean)   \
    VEKS_SINGLE_SUMS(X, 32f, float)  VEKS_SINGLE_SUMS(X, 32fc, Vek32fc)          \
    VEKS_DOUBLE_SUMS(X, 64f, double) VEKS_DOUBLE_SUMS(X, 64fc, Vek64fc)

#define VEKS_EXTREME(X, name, tag, T, pick)                                                        \
    X(name##_##tag, (const T* src, int len, T* value), extreme(v, pick, src, len, value, nullptr)) \
    X(name##Indx_##tag, (const T* src, int len, T* value, int* index), extreme(v, pick, src, len, value, index))

#define VEKS_MAX_AND_MIN(X, tag, T) VEKS_EXTREME(X, veksMax, tag, T, larger) VEKS_EXTREME(X, veksMin, tag, T, smaller)

#define VEKS_SEARCHES(X)                                                                                           \
    VEKS_MAX_AND_MIN(X, 16s, i16) VEKS_MAX_AND_MIN(X, 32f, float) VEKS_MAX_AND_MIN(X, 64f, double)                 \
    X(veksFindNearestOne_16u, (u16 val, u16* entry, int* index, const u16* table, int table_len),                  \
      find_nearest(&val, entry, index, 1, table, table_len))                                                       \
    X(veksFindNearest_16u, (const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len), \
      find_nearest(src, entries, indices, len, table, table_len))

// The kernels of the plain Max and Min forms; those of 16-bit elements compute in their routines.
#define VEKS_EXTREME_KERNEL(X, name, T, pick) \
    X(m6, void, name, (const T* src, int len, T* value), write_extreme(v, pick, src, len, value))

#define VEKS_EXTREME_KERNELS(X)                                                                                  \
    VEKS_EXTREME_KERNEL(X, ownveksMax_32f, float, larger) VEKS_EXTREME_KERNEL(X, ownveksMin_32f, float, smaller) \
    VEKS_EXTREME_KERNEL(X, ownveksMax_64f, double, larger) VEKS_EXTREME_KERNEL(X, ownveksMin_64f, double, smaller)

VEKS_EXTREME_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_SUMS(VEKS_DECLARE)
VEKS_SEARCHES(VEKS_DECLARE)
