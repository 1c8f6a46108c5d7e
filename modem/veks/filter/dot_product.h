// Dot products. The tags give the types of the two sources and of the result; complex products are not conjugated.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_DOT(X, tags, A, B, Result) \
    X(veksDotProd_##tags, (const A* src1, const B* src2, int len, Result* dot), dot_product(v, src1, src2, len, dot, 0))

// The expression given to X uses src1, src2, len, dot and sf by name and takes v from wherever X
// expands it, so a parameter renamed here must be renamed in both places. For 32-bit sources a sum
// of 20 with sf = 3 becomes 20 * 2^-3 = 2.5, which rounds to the even 2.
#define VEKS_SCALED_DOT(X, tags, A, B, Result)                                                          \
    X(veksDotProd_##tags##_Sfs, (const A* src1, const B* src2, int len, Result* dot, VekScaleFactor sf), \
      dot_product(v, src1, src2, len, dot, sf))

// A row's types choose its arithmetic. 16-bit parts in B give an exact 64-bit sum, and anything
// else is summed in floating point, so 16s32s32s is not exact although its first source is 16-bit.
// In a mixed row the real source comes first, because the sum takes its shape from B and the
// complex product is chosen by A. Rows with i16 or i32 results take a scale factor; those with i64
// or floating-point results do not.
#define VEKS_DOT_PRODUCTS(X)                                 \
    VEKS_SCALED_DOT(X, 16s,         i16,     i16,     i16)     \
    VEKS_SCALED_DOT(X, 16s32s,      i16,     i16,     i32)     \
    VEKS_DOT(X,        16s64s,      i16,     i16,     i64)     \
    VEKS_DOT(X,        16s32f,      i16,     i16,     float)   \
    VEKS_SCALED_DOT(X, 16s16sc,     i16,     Vek16sc, Vek16sc) \
    VEKS_SCALED_DOT(X, 16s16sc32sc, i16,     Vek16sc, Vek32sc) \
    VEKS_DOT(X,        16s16sc64sc, i16,     Vek16sc, Vek64sc) \
    VEKS_DOT(X,        16s16sc32fc, i16,     Vek16sc, Vek32fc) \
    VEKS_SCALED_DOT(X, 16sc,        Vek16sc, Vek16sc, Vek16sc) \
    VEKS_SCALED_DOT(X, 16sc32sc,    Vek16sc, Vek16sc, Vek32sc) \
    VEKS_DOT(X,        16sc64sc,    Vek16sc, Vek16sc, Vek64sc) \
    VEKS_DOT(X,        16sc32fc,    Vek16sc, Vek16sc, Vek32fc) \
    VEKS_SCALED_DOT(X, 16s32s32s,   i16,     i32,     i32)     \
    VEKS_SCALED_DOT(X, 32s,         i32,     i32,     i32)     \
    VEKS_SCALED_DOT(X, 32s32sc,     i32,     Vek32sc, Vek32sc) \
    VEKS_SCALED_DOT(X, 32sc,        Vek32sc, Vek32sc, Vek32sc) \
    VEKS_DOT(X,        32f,         float,   float,   float)   \
    VEKS_DOT(X,        32f32fc,     float,   Vek32fc, Vek32fc) \
    VEKS_DOT(X,        32fc,        Vek32fc, Vek32fc, Vek32fc) \
    VEKS_DOT(X,        32f64f,      float,   float,   double)  \
    VEKS_DOT(X,        32f32fc64fc, float,   Vek32fc, Vek64fc) \
    VEKS_DOT(X,        32fc64fc,    Vek32fc, Vek32fc, Vek64fc) \
    VEKS_DOT(X,        64f,         double,  double,  double)  \
    VEKS_DOT(X,        64f64fc,     double,  Vek64fc, Vek64fc) \
    VEKS_DOT(X,        64fc,        Vek64fc, Vek64fc, Vek64fc)

// The kernels check nothing; the product of no elements is 0.
#define VEKS_DOT_KERNEL(X, tags, A, B, Result)                                    \
    X(void, DotProd_##tags, (const A* src1, const B* src2, int len, Result* result), \
      store(result, len > 0 ? dot<Result>(v, src1, src2, len, 0) : Result{}))

// These rows go straight to dot, the same function that dot_product reaches after its checks, so
// both entries share one arithmetic for a positive length. The scale factor of 0 has no effect
// here, since dot ignores it for i64, float and double results; a row with a narrower integer
// result would be fixed at a scale of 1.
#define VEKS_DOT_KERNELS(X)                                    \
    VEKS_DOT_KERNEL(X, 16s64s,      i16,     i16,     i64)     \
    VEKS_DOT_KERNEL(X, 16s16sc64sc, i16,     Vek16sc, Vek64sc) \
    VEKS_DOT_KERNEL(X, 16sc64sc,    Vek16sc, Vek16sc, Vek64sc) \
    VEKS_DOT_KERNEL(X, 32f,         float,   float,   float)   \
    VEKS_DOT_KERNEL(X, 32f32fc,     float,   Vek32fc, Vek32fc) \
    VEKS_DOT_KERNEL(X, 32fc,        Vek32fc, Vek32fc, Vek32fc) \
    VEKS_DOT_KERNEL(X, 64f,         double,  double,  double)  \
    VEKS_DOT_KERNEL(X, 64f64fc,     double,  Vek64fc, Vek64fc) \
    VEKS_DOT_KERNEL(X, 64fc,        Vek64fc, Vek64fc, Vek64fc)

// w7's kernels of the two wide forms that mix the x87 unit with packed lanes. The scaled one takes 2^-sf as a double.
#define VEKS_WIDE_DOT_KERNELS(X)                                                                          \
    X(only_W7, void, ownsDotProd_32f64f, (const float* src1, const float* src2, int len, double* result), \
      store(result, dot<double>(v, src1, src2, len, 0)))                                                  \
    X(only_W7, void, ownsDotProd_16s32s32s,                                                               \
      (const i16* src1, const i32* src2, int len, i32* result, const double* factor),                     \
      store(result, scaled_by(v, double_dot(src1, src2, len), *factor)))

// The .cpp expands the same three lists to define what is declared here, so a new row needs no
// second signature. Its dot_product hands two of the wide kernels to run_kernel ahead of their
// definitions and so depends on these declarations.
VEKS_DOT_PRODUCTS(VEKS_DECLARE)
VEKS_DOT_KERNELS(VEKS_DECLARE_RETURNING)
VEKS_WIDE_DOT_KERNELS(VEKS_DECLARE_KERNEL)
