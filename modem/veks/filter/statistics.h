// Sums, means, extremes, and the search of a sorted table. An Indx form gives the first occurrence; its index may be
// null. The hint `fast` lets a6 and w7 sum floats in single precision.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_SCALED_STATISTIC(X, name, T, Result, body) \
    X(name, (const T* src, int len, Result* result, VekScaleFactor sf), body(v, src, len, result, sf))

#define VEKS_SINGLE_SUMS(X, tag, T)                                                                    \
    X(veksSum_##tag, (const T* src, int len, T* sum, VekAlgHint hint), sum_of(v, src, len, sum, hint)) \
    X(veksMean_##tag, (const T* src, int len, T* mean, VekAlgHint hint), mean_of(v, src, len, mean, hint))

#define VEKS_DOUBLE_SUMS(X, tag, T)                                             \
    X(veksSum_##tag, (const T* src, int len, T* sum), sum_of(v, src, len, sum)) \
    X(veksMean_##tag, (const T* src, int len, T* mean), mean_of(v, src, len, mean))

#define VEKS_SUMS(X)                                                             \
    VEKS_SCALED_STATISTIC(X, veksSum_16s_Sfs, i16, i16, scaled_sum)              \
    VEKS_SCALED_STATISTIC(X, veksSum_16s32s_Sfs, i16, i32, scaled_sum)           \
    VEKS_SCALED_STATISTIC(X, veksSum_16sc_Sfs, Vek16sc, Vek16sc, scaled_sum)     \
    VEKS_SCALED_STATISTIC(X, veksSum_16sc32sc_Sfs, Vek16sc, Vek32sc, scaled_sum) \
    VEKS_SCALED_STATISTIC(X, veksMean_16s_Sfs, i16, i16, scaled_mean)            \
    VEKS_SCALED_STATISTIC(X, veksMean_16sc_Sfs, Vek16sc, Vek16sc, scaled_mean)   \
    VEKS_SINGLE_SUMS(X, 32f, float)  VEKS_SINGLE_SUMS(X, 32fc, Vek32fc)          \
    VEKS_DOUBLE_SUMS(X, 64f, double) VEKS_DOUBLE_SUMS(X, 64fc, Vek64fc)

// The kernels of the floating-point sums: x87 totals come back unrounded, complex ones as two doubles. The hint
// chooses between the accurate and the fast kernel.
#define VEKS_SUM_KERNELS(X)                                                                                         \
    X(m6, long double, ownveksSum_32f, (const float* src, int len, VekAlgHint hint), float_sum(v, src, len, hint))  \
    X(m6, void, ownveksSum_32fc, (const Vek32fc* src, int len, double* sums, VekAlgHint hint),                      \
      complex_float_sum(v, src, len, sums, hint))                                                                   \
    X(a6, long double, ownveksSum_32f_Accur, (const float* src, int len), rotating_sum(src, len))                   \
    X(a6, long double, ownveksSum_32f_Fast, (const float* src, int len), fast_sum(v, src, len, 1).re)               \
    X(a6, void, ownveksSum_32fc_Accur, (const Vek32fc* src, int len, double* sums),                                 \
      write_parts(complex_sum<4>(src, len), sums))                                                                  \
    X(a6, void, ownveksSum_32fc_Fast, (const Vek32fc* src, int len, double* sums),                                  \
      write_parts(fast_sum(v, reinterpret_cast<const float*>(src), 2 * std::ptrdiff_t{len}, 2), sums))              \
    X(m6, long double, ownveksSum_64f, (const double* src, int len), double_sum(v, src, len))                       \
    X(w7, void, ownveksSum_64fc, (const Vek64fc* src, int len, Vek64fc* sum), complex_double_sum(v, src, len, sum)) \
    X(m6, void, ownveksMean_32f, (const float* src, int len, float* mean, VekAlgHint hint),                         \
      float_mean(v, src, len, mean, hint))                                                                          \
    X(m6, void, ownveksMean_64f, (const double* src, int len, double* mean), double_mean(v, src, len, mean))        \
    X(m6, void, ownveksMean_32fc, (const Vek32fc* src, int len, Vek32fc* mean, VekAlgHint hint),                    \
      complex_float_mean(v, src, len, mean, hint))                                                                  \
    X(a6, void, ownsSumAlg, (const float* src, int len, float* halves), block_sum(src, len, halves))                \
    X(a6, void, ownsSumNoAlg, (const float* src, int len, float* halves), block_sum(src, len, halves))              \
    VEKS_EXACT_SUM_KERNELS(X, , i16, i32) VEKS_EXACT_SUM_KERNELS(X, c, Vek16sc, Vek32sc)                            \
    X(m6, void, ownveksSum_16sc32sc_Sfs, (const Vek16sc* src, int len, Vek32sc* sum, VekScaleFactor sf),            \
      store(sum, kernel_sum<Vek32sc>(v, src, len, sf)))                                                             \
    X(m6, void, ownveksMean_16sc_Sfs, (const Vek16sc* src, int len, Vek16sc* mean, VekScaleFactor sf),              \
      store(mean, kernel_mean(v, src, len, sf)))                                                                    \
    X(m6, i32, ownveksSum_16s32s_Sfs, (const i16* src, int len, VekScaleFactor sf),                                 \
      kernel_sum<i32>(v, src, len, sf))                                                                             \
    X(m6, i16, ownveksMean_16s_Sfs, (const i16* src, int len, VekScaleFactor sf), kernel_mean(v, src, len, sf))

// The exact sums of 16-bit elements, a part to a word: 64-bit integers, or in w7 doubles, which hold them exactly too
// and have kernels of their own to scale them, and to divide them for the mean.
#define VEKS_EXACT_SUM_KERNELS(X, c, T, Scaled)                                                               \
    X(m6_a6, void, ownveksSum_16s##c##64s##c, (const T* src, int len, i64* sums), store_sums(src, len, sums)) \
    X(w7, void, ownveksSum_16s##c##64f##c, (const T* src, int len, double* sums), store_sums(src, len, sums)) \
    X(w7, Scaled, ownveksSum_16s##c##32s##c##_ASM, (const double* sums, VekScaleFactor sf),                   \
      scale<Scaled>(sums_from<T>(sums), sf))                                                                  \
    X(w7, T, ownveksMean_16s##c##_ASM, (const double* sums, int len, VekScaleFactor sf),                      \
      mean_of_sum<T>(sums_from<T>(sums), len, sf))

#define VEKS_EXTREME(X, name, tag, T, pick)                                                        \
    X(name##_##tag, (const T* src, int len, T* value), extreme(v, pick, src, len, value, nullptr)) \
    X(name##Indx_##tag, (const T* src, int len, T* value, int* index), extreme(v, pick, src, len, value, index))

#define VEKS_MAX_AND_MIN(X, tag, T) VEKS_EXTREME(X, veksMax, tag, T, larger) VEKS_EXTREME(X, veksMin, tag, T, smaller)

#define VEKS_SEARCHES(X)                                                                                           \
    VEKS_MAX_AND_MIN(X, 16s, i16) VEKS_MAX_AND_MIN(X, 32f, float) VEKS_MAX_AND_MIN(X, 64f, double)                 \
    X(veksFindNearestOne_16u, (u16 val, u16* entry, int* index, const u16* table, int table_len),                  \
      find_nearest_one(v, val, entry, index, table, table_len))                                                    \
    X(veksFindNearest_16u, (const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len), \
      find_nearest(v, src, entries, indices, len, table, table_len))

// The kernels of the plain Max and Min forms.
#define VEKS_EXTREME_KERNEL(X, name, T, pick) \
    X(m6, void, name, (const T* src, int len, T* value), extreme_by_kernel(v, pick, src, len, value))

// m6 runs both of the 16-bit ones through one kernel, which takes 1 for the maximum and 0 for the minimum.
#define VEKS_EXTREME_KERNELS(X)                                                                                    \
    VEKS_EXTREME_KERNEL(X, ownveksMax_16s, i16, larger) VEKS_EXTREME_KERNEL(X, ownveksMin_16s, i16, smaller)       \
    X(only_m6, void, ownveksMaxMin_16s, (const i16* src, int len, i16* value, int is_max),                         \
      is_max ? write_extreme(v, larger, src, len, value) : write_extreme(v, smaller, src, len, value))             \
    VEKS_EXTREME_KERNEL(X, ownveksMax_32f, float, larger) VEKS_EXTREME_KERNEL(X, ownveksMin_32f, float, smaller)   \
    VEKS_EXTREME_KERNEL(X, ownveksMax_64f, double, larger) VEKS_EXTREME_KERNEL(X, ownveksMin_64f, double, smaller) \
    VEKS_INDEX_KERNELS(X, Max, 16s, i16, larger) VEKS_INDEX_KERNELS(X, Min, 16s, i16, smaller)                     \
    VEKS_INDEX_KERNELS(X, Max, 32f, float, larger) VEKS_INDEX_KERNELS(X, Min, 32f, float, smaller)                 \
    X(A6_W7, int, ownsIndx_16s, (const i16* block, i16 value), index_of_pattern(block, value))                     \
    X(A6_W7, int, ownsIndx_32f, (const float* block, float value), index_of_pattern(block, value))                 \
    X(only_W7, double, ownsMaxIndx_64f, (const double* src, int len, int* index),                                  \
      long_index(v, larger, src, len, index))                                                                      \
    X(only_W7, double, ownsMinIndx_64f, (const double* src, int len, int* index),                                  \
      long_index(v, smaller, src, len, index))

// The Indx forms of a6 and w7 search long vectors in blocks: a block's extreme first, by a kernel that a6 names for
// its prefetch and w7 for its search, and then its index, only in a block that betters the value so far.
#define VEKS_INDEX_KERNELS(X, name, tag, T, pick)                                                          \
    X(only_A6, T, owns##name##Prefetch_##tag, (const T* block, int len), extreme_of_run(pick, block, len)) \
    X(only_W7, T, owns##name##Find_##tag, (const T* block, int len), extreme_of_run(pick, block, len))     \
    X(a6, T, owns##name##Indx_##tag, (const T* src, int len, int* index), long_index(v, pick, src, len, index))

// The search of a table: px searches in its routines, and so do m6 and a6 for one value.
#define VEKS_SEARCH_KERNELS(X)                                                                                \
    X(m6, void, ownps_FindNearest_16u,                                                                        \
      (const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len),                 \
      nearest_entries(src, entries, indices, len, table, table_len))                                          \
    X(w7, void, ownps_FindNearestOne_16u, (u16 val, u16* entry, int* index, const u16* table, int table_len), \
      nearest_entries(&val, entry, index, 1, table, table_len))

VEKS_EXTREME_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_SEARCH_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_SUM_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_SUMS(VEKS_DECLARE)
VEKS_SEARCHES(VEKS_DECLARE)
