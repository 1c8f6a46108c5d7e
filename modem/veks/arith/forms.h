// The forms in which element-wise operations come, as rows for the families' lists.
//
// A body takes (first, second): the first operand is the one that is subtracted, or that divides. Each is a pointer
// to a vector or a constant by value.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_UNARY(X, name, T, body)                                 \
    X(name, (const T* src, T* dst, int len), body(v, src, dst, len)) \
    X(name##_I, (T* src_dst, int len), body(v, src_dst, src_dst, len))

// The rows use a `v` that is not among their parameters, so X has to put a variant of that name in
// scope. The in-place row passes one pointer as source and destination.
#define VEKS_UNARY_SCALED(X, name, T, body)                                                       \
    X(name##_Sfs, (const T* src, T* dst, int len, VekScaleFactor sf), body(v, src, dst, len, sf)) \
    X(name##_ISfs, (T* src_dst, int len, VekScaleFactor sf), body(v, src_dst, src_dst, len, sf))

// There is no in-place row, since the three types may differ. For a subtraction, src1 = 3 and src2
// = 10 give 7.
#define VEKS_MIXED_VECTORS(X, name, A, B, D, body) \
    X(name, (const A* src1, const B* src2, D* dst, int len), body(v, src1, src2, dst, len))

// The scale factor comes last, both in the signature and in the call of the body.
#define VEKS_MIXED_VECTORS_SCALED(X, name, A, B, D, body) \
    X(name##_Sfs, (const A* src1, const B* src2, D* dst, int len, VekScaleFactor sf), body(v, src1, src2, dst, len, sf))

// In place, src_dst is the second operand as well as the result, so a subtraction leaves src_dst -
// src.
#define VEKS_VECTORS(X, name, T, body)         \
    VEKS_MIXED_VECTORS(X, name, T, T, T, body) \
    X(name##_I, (const T* src, T* src_dst, int len), body(v, src, src_dst, src_dst, len))

// Here the in-place suffix is _ISfs, one suffix rather than two joined.
#define VEKS_VECTORS_SCALED(X, name, T, body)         \
    VEKS_MIXED_VECTORS_SCALED(X, name, T, T, T, body) \
    X(name##_ISfs, (const T* src, T* src_dst, int len, VekScaleFactor sf), body(v, src, src_dst, src_dst, len, sf))

// Kept apart from VEKS_CONSTANT so that a family can list the in-place form alone.
#define VEKS_CONSTANT_IN_PLACE(X, name, T, body) \
    X(name##_I, (T val, T* src_dst, int len), body(v, val, src_dst, src_dst, len))

// Callers give src before val, but the body gets val first, which makes it the subtrahend or the
// divisor.
#define VEKS_CONSTANT(X, name, T, body)                                          \
    X(name, (const T* src, T val, T* dst, int len), body(v, val, src, dst, len)) \
    VEKS_CONSTANT_IN_PLACE(X, name, T, body)

#define VEKS_CONSTANT_SCALED(X, name, T, body)                                                                \
    X(name##_Sfs, (const T* src, T val, T* dst, int len, VekScaleFactor sf), body(v, val, src, dst, len, sf)) \
    X(name##_ISfs, (T val, T* src_dst, int len, VekScaleFactor sf), body(v, val, src_dst, src_dst, len, sf))

// The signatures equal those of VEKS_CONSTANT; only the body's order differs, giving val - src or
// val / src. The name must therefore tell the two apart.
#define VEKS_REVERSED(X, name, T, body)                                          \
    X(name, (const T* src, T val, T* dst, int len), body(v, src, val, dst, len)) \
    X(name##_I, (T val, T* src_dst, int len), body(v, src_dst, val, src_dst, len))

// Both forms again pass the vector first and the constant second, whatever order their signatures
// have.
#define VEKS_REVERSED_SCALED(X, name, T, body)                                                                \
    X(name##_Sfs, (const T* src, T val, T* dst, int len, VekScaleFactor sf), body(v, src, val, dst, len, sf)) \
    X(name##_ISfs, (T val, T* src_dst, int len, VekScaleFactor sf), body(v, src_dst, val, src_dst, len, sf))
