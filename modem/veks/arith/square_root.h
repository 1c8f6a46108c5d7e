// Square roots. A negative element gives 0 (or NaN) and the warning negative_root; a complex one gives its principal
// root, whose real part is not negative.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_ROOT_KERNEL(X, first, Result, name, T, body, ...)                                          \
    X(first, Result, name, (const T* src, T* dst, int len __VA_OPT__(, int) __VA_ARGS__),               \
      body(v, src, dst, len __VA_OPT__(,) __VA_ARGS__))

#define VEKS_IN_PLACE_ROOT_KERNEL(X, first, Result, name, T, body, ...)                                 \
    X(first, Result, name##_I, (T* src_dst, int len __VA_OPT__(, int) __VA_ARGS__),                     \
      body(v, src_dst, src_dst, len __VA_OPT__(,) __VA_ARGS__))

// The 8- and 16-bit unsigned kernels meet no negative number, so they report nothing. The complex 16-bit kernel hands
// sf 0 (a6, w7), the other unsaturated factors and the saturated ones (w7) to kernels of their own, and all of them
// round exactly.
#define VEKS_SQUARE_ROOT_KERNELS(X)                                                          \
    VEKS_ROOT_KERNEL(X, px, void, ownveksSqrt_8u, u8, unsigned_roots, sf)                    \
    VEKS_ROOT_KERNEL(X, px, void, ownveksSqrt_16u, u16, unsigned_roots, sf)                  \
    VEKS_ROOT_KERNEL(X, m6, int, ownveksSqrt_16s, i16, integer_roots, sf)                    \
    VEKS_IN_PLACE_ROOT_KERNEL(X, m6, int, ownveksSqrt_16s, i16, integer_roots, sf)           \
    VEKS_ROOT_KERNEL(X, m6, int, ownveksSqrt_64s, i64, integer_roots, sf)                    \
    X(a6, void, ownveksSqrt_16sc_ASM_ZR, (const Vek16sc* src, Vek16sc* dst, int len),                 \
      complex_roots(v, src, dst, len, 0))                                                    \
    VEKS_ROOT_KERNEL(X, w7, void, ownveksSqrt_16sc_ASM_SF, Vek16sc, complex_roots, sf)       \
    VEKS_ROOT_KERNEL(X, w7, void, ownveksSqrt_16sc_ASM_SF_S, Vek16sc, complex_roots, sf)     \
    VEKS_ROOT_KERNEL(X, m6, void, ownveksSqrt_16sc, Vek16sc, complex_roots_by_class, sf)     \
    VEKS_IN_PLACE_ROOT_KERNEL(X, m6, void, ownveksSqrt_16sc, Vek16sc, complex_roots_by_class, sf) \
    VEKS_ROOT_KERNEL(X, m6, int, ownveksSqrt_32f, float, real_roots)                         \
    VEKS_IN_PLACE_ROOT_KERNEL(X, m6, int, ownveksSqrt_32f, float, real_roots)                \
    VEKS_ROOT_KERNEL(X, a6, int, ownveksSqrt_64f, double, real_roots)                        \
    VEKS_ROOT_KERNEL(X, m6, void, ownveksSqrt_32fc, Vek32fc, complex_roots)                  \
    VEKS_IN_PLACE_ROOT_KERNEL(X, m6, void, ownveksSqrt_32fc, Vek32fc, complex_roots)         \
    VEKS_ROOT_KERNEL(X, w7, void, ownveksSqrt_64fc, Vek64fc, complex_roots)

// A routine with the kernel of each form; the in-place form's may be the other form's, given the vector twice.
#define VEKS_ROOT(X, name, T, kernel, in_place_kernel)                                                     \
    X(name, (const T* src, T* dst, int len), roots(v, src, dst, len, 0, kernels::kernel))                  \
    X(name##_I, (T* src_dst, int len), roots(v, src_dst, src_dst, len, 0, kernels::in_place_kernel))

#define VEKS_SCALED_ROOT(X, name, T, kernel, in_place_kernel)                                              \
    X(name##_Sfs, (const T* src, T* dst, int len, VekScaleFactor sf),                                      \
      roots(v, src, dst, len, sf, kernels::kernel))                                                        \
    X(name##_ISfs, (T* src_dst, int len, VekScaleFactor sf),                                               \
      roots(v, src_dst, src_dst, len, sf, kernels::in_place_kernel))

#define VEKS_SQUARE_ROOTS(X)                                                             \
    VEKS_SCALED_ROOT(X, veksSqrt_8u, u8, ownveksSqrt_8u, ownveksSqrt_8u)                 \
    VEKS_SCALED_ROOT(X, veksSqrt_16u, u16, ownveksSqrt_16u, ownveksSqrt_16u)             \
    VEKS_SCALED_ROOT(X, veksSqrt_16s, i16, ownveksSqrt_16s, ownveksSqrt_16s_I)           \
    VEKS_SCALED_ROOT(X, veksSqrt_64s, i64, ownveksSqrt_64s, ownveksSqrt_64s)             \
    VEKS_SCALED_ROOT(X, veksSqrt_16sc, Vek16sc, ownveksSqrt_16sc, ownveksSqrt_16sc_I)    \
    VEKS_ROOT(X, veksSqrt_32f, float, ownveksSqrt_32f, ownveksSqrt_32f_I)                \
    VEKS_ROOT(X, veksSqrt_64f, double, ownveksSqrt_64f, ownveksSqrt_64f)                 \
    VEKS_ROOT(X, veksSqrt_32fc, Vek32fc, ownveksSqrt_32fc, ownveksSqrt_32fc_I)           \
    VEKS_ROOT(X, veksSqrt_64fc, Vek64fc, ownveksSqrt_64fc, ownveksSqrt_64fc)

VEKS_SQUARE_ROOT_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_SQUARE_ROOTS(VEKS_DECLARE)
