// Addition, subtraction and multiplication. Sub gives src2 - src1, SubC src - val and SubCRev val - src.
//
// combine<Op> (combine.h) checks the arguments and takes the shortcuts; the elements are computed by integer.cpp with
// the lane operations of integer_lanes.h, or by floating.cpp.
#pragma once

#include "modem/veks/arith/forms.h"

// clang-format off
#define VEKS_SCALED_ARITHMETIC(X, tag, T)                        \
    VEKS_VECTORS_SCALED(X, veksAdd_##tag, T, combine<Add>)       \
    VEKS_CONSTANT_SCALED(X, veksAddC_##tag, T, combine<Add>)     \
    VEKS_VECTORS_SCALED(X, veksSub_##tag, T, combine<Sub>)       \
    VEKS_CONSTANT_SCALED(X, veksSubC_##tag, T, combine<Sub>)     \
    VEKS_REVERSED_SCALED(X, veksSubCRev_##tag, T, combine<Sub>)  \
    VEKS_VECTORS_SCALED(X, veksMul_##tag, T, combine<Mul>)       \
    VEKS_CONSTANT_SCALED(X, veksMulC_##tag, T, combine<Mul>)

// In the mixed rows the types are those of the first source, the second source and the output.
// They decide whether combine can look for an in-place kernel: it does so only where the second
// source and the output share a type, as in veksMul_16u16s but not in veksAdd_8u16u. The last
// entry is spelled out because its output is also its second operand; it passes src_dst twice,
// which is how combine recognises the in-place case.
#define VEKS_INTEGER_ARITHMETIC(X)                                                       \
    VEKS_SCALED_ARITHMETIC(X, 8u, u8)                                                    \
    VEKS_SCALED_ARITHMETIC(X, 16s, i16)                                                  \
    VEKS_SCALED_ARITHMETIC(X, 16sc, Vek16sc)                                             \
    VEKS_SCALED_ARITHMETIC(X, 32s, i32)                                                  \
    VEKS_SCALED_ARITHMETIC(X, 32sc, Vek32sc)                                             \
    VEKS_VECTORS(X, veksAdd_16s, i16, combine<Add>)                                      \
    VEKS_VECTORS(X, veksSub_16s, i16, combine<Sub>)                                      \
    VEKS_VECTORS(X, veksMul_16s, i16, combine<Mul>)                                      \
    VEKS_CONSTANT_IN_PLACE(X, veksAddC_16s, i16, combine<Add>)                           \
    VEKS_CONSTANT_IN_PLACE(X, veksSubC_16s, i16, combine<Sub>)                           \
    VEKS_CONSTANT_IN_PLACE(X, veksMulC_16s, i16, combine<Mul>)                           \
    VEKS_MIXED_VECTORS(X, veksAdd_8u16u, u8, u8, u16, combine<Add>)                      \
    VEKS_MIXED_VECTORS(X, veksAdd_16u, u16, u16, u16, combine<Add>)                      \
    VEKS_MIXED_VECTORS(X, veksAdd_32u, u32, u32, u32, combine<Add>)                      \
    VEKS_MIXED_VECTORS(X, veksMul_8u16u, u8, u8, u16, combine<Mul>)                      \
    VEKS_MIXED_VECTORS_SCALED(X, veksMul_16u16s, u16, i16, i16, combine<Mul>)            \
    VEKS_MIXED_VECTORS_SCALED(X, veksMul_16s32s, i16, i16, i32, combine<Mul>)            \
    VEKS_MIXED_VECTORS_SCALED(X, veksMul_32s32sc, i32, Vek32sc, Vek32sc, combine<Mul>)   \
    X(veksMul_32s32sc_ISfs, (const i32* src, Vek32sc* src_dst, int len, VekScaleFactor sf), \
      combine<Mul>(v, src, src_dst, src_dst, len, sf))

// SubC and SubCRev both use Sub, which gives second - first, and differ in the side the constant
// is on: with src 5 and val 2, SubC gives 3 and SubCRev gives -3. For float and double, combine
// copies the source when AddC or SubC gets 0 or a NaN, or MulC gets 1, and MulC by 0 writes zeros
// even over a NaN or an infinity in the source. The complex types and SubCRev have no such
// shortcuts.
#define VEKS_REAL_ARITHMETIC(X, tag, T)                  \
    VEKS_VECTORS(X, veksAdd_##tag, T, combine<Add>)      \
    VEKS_CONSTANT(X, veksAddC_##tag, T, combine<Add>)    \
    VEKS_VECTORS(X, veksSub_##tag, T, combine<Sub>)      \
    VEKS_CONSTANT(X, veksSubC_##tag, T, combine<Sub>)    \
    VEKS_REVERSED(X, veksSubCRev_##tag, T, combine<Sub>) \
    VEKS_VECTORS(X, veksMul_##tag, T, combine<Mul>)      \
    VEKS_CONSTANT(X, veksMulC_##tag, T, combine<Mul>)

// The 16s32f rows read integers and write floats, so their second source never has the output's
// type and combine skips its in-place test. The last two entries go the other way, from float to
// 16-bit samples. They name routines of their own because combine's forms with a constant use a
// single type for source, constant and output.
#define VEKS_FLOATING_ARITHMETIC(X)                                                             \
    VEKS_REAL_ARITHMETIC(X, 32f, float)                                                         \
    VEKS_REAL_ARITHMETIC(X, 32fc, Vek32fc)                                                      \
    VEKS_REAL_ARITHMETIC(X, 64f, double)                                                        \
    VEKS_REAL_ARITHMETIC(X, 64fc, Vek64fc)                                                      \
    VEKS_MIXED_VECTORS(X, veksAdd_16s32f, i16, i16, float, combine<Add>)                        \
    VEKS_MIXED_VECTORS(X, veksSub_16s32f, i16, i16, float, combine<Sub>)                        \
    VEKS_MIXED_VECTORS(X, veksMul_16s32f, i16, i16, float, combine<Mul>)                        \
    X(veksMulC_32f16s_Sfs, (const float* src, float val, i16* dst, int len, VekScaleFactor sf), \
      multiply_to_samples(v, src, val, dst, len, sf))                                           \
    X(veksMulC_Low_32f16s, (const float* src, float val, i16* dst, int len),                    \
      multiply_to_samples_low(v, src, val, dst, len))

// Both lists are expanded at global scope, before namespace veks is opened. An entry carries its
// name, its parameters and the expression that does the work, so definitions made from the same
// list stay in step with these declarations.
VEKS_INTEGER_ARITHMETIC(VEKS_DECLARE)
VEKS_FLOATING_ARITHMETIC(VEKS_DECLARE)
// clang-format on

namespace veks {

// veksMulC on the floating-point types: division by a constant multiplies by its reciprocal.
template <class T>
Status multiply_by_constant(Variant v, T val, const T* src, T* dst, int len);

}  // namespace veks
