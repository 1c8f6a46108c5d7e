// The packed kernels of addition, subtraction and multiplication under their own names, such as
// m6_ownsAddC_16s_I_PosSfs. They check nothing and return nothing.
//
// A suffix names the class of scale factor: none for 0, _1Sfs, _PosSfs (given sf), _NegSfs (given -sf), and _Bound for
// a factor so negative that only the sign is left. All of them are the one walker with the operation's lanes.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_UNPARENTHESISED(...) __VA_ARGS__

// A kernel from its parameters and its operands {first, second, destination}, for one scale factor or for each class.
#define VEKS_UNSCALED(X, variant, name, Op, D, parameters, ...) \
    X(variant, void, name, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, 0))

#define VEKS_ALL_CLASSES(X, variant, name, Op, D, parameters, ...)                                                     \
    VEKS_UNSCALED(X, variant, name, Op, D, parameters, __VA_ARGS__)                                                    \
    X(variant, void, name##_1Sfs, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, 1))                              \
    X(variant, void, name##_PosSfs, (VEKS_UNPARENTHESISED parameters, int sf), Kernel<Op, D>::run(v, __VA_ARGS__, len, sf)) \
    X(variant, void, name##_NegSfs, (VEKS_UNPARENTHESISED parameters, int n), Kernel<Op, D>::run(v, __VA_ARGS__, len, -n))  \
    X(variant, void, name##_Bound, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, lowest<int>))

#define VEKS_MIXED_KERNEL(X, variant, CLASSES, name, Op, A, B, D) \
    CLASSES(X, variant, name, Op, D, (const A* src1, const B* src2, D* dst, int len), Operand{src1}, Operand{src2}, dst)

#define VEKS_KERNELS_OF(X, variant, CLASSES, Op, tag, T)                                 \
    VEKS_MIXED_KERNEL(X, variant, CLASSES, owns##Op##_##tag, Op, T, T, T)                \
    CLASSES(X, variant, owns##Op##_##tag##_I, Op, T, (const T* src, T* src_dst, int len), \
            Operand{src}, Operand<T>{src_dst}, src_dst)                                  \
    CLASSES(X, variant, owns##Op##C_##tag, Op, T, (const T* src, T val, T* dst, int len), \
            Constant(val).operand(), Operand{src}, dst)                                  \
    CLASSES(X, variant, owns##Op##C_##tag##_I, Op, T, (T val, T* src_dst, int len),      \
            Constant(val).operand(), Operand<T>{src_dst}, src_dst)

#define VEKS_ADDITIVE_KERNELS(X, variant, CLASSES, tag, T)                                \
    VEKS_KERNELS_OF(X, variant, CLASSES, Add, tag, T)                                     \
    VEKS_KERNELS_OF(X, variant, CLASSES, Sub, tag, T)                                     \
    CLASSES(X, variant, ownsSubCRev_##tag, Sub, T, (const T* src, T val, T* dst, int len), \
            Operand{src}, Constant(val).operand(), dst)                                   \
    CLASSES(X, variant, ownsSubCRev_##tag##_I, Sub, T, (T val, T* src_dst, int len),      \
            Operand<T>{src_dst}, Constant(val).operand(), src_dst)

#define VEKS_ARITHMETIC_KERNELS(X, variant, CLASSES, tag, T) \
    VEKS_ADDITIVE_KERNELS(X, variant, CLASSES, tag, T) VEKS_KERNELS_OF(X, variant, CLASSES, Mul, tag, T)

#define VEKS_PQD_KERNELS(X, variant)                                     \
    VEKS_ARITHMETIC_KERNELS(X, variant, VEKS_ALL_CLASSES, 8u, u8)        \
    VEKS_ARITHMETIC_KERNELS(X, variant, VEKS_ALL_CLASSES, 16s, i16)      \
    VEKS_ARITHMETIC_KERNELS(X, variant, VEKS_ALL_CLASSES, 16sc, Vek16sc) \
    VEKS_MIXED_KERNEL(X, variant, VEKS_UNSCALED, ownsAdd_8u16u, Add, u8, u8, u16)

#define VEKS_INTEGER_KERNELS(X)                                                        \
    VEKS_PQD_KERNELS(X, m6) VEKS_PQD_KERNELS(X, a6) VEKS_PQD_KERNELS(X, w7)            \
    VEKS_MIXED_KERNEL(X, a6, VEKS_ALL_CLASSES, ownsMul_16u16s, Mul, u16, i16, i16)     \
    VEKS_MIXED_KERNEL(X, w7, VEKS_ALL_CLASSES, ownsMul_16u16s, Mul, u16, i16, i16)     \
    VEKS_MIXED_KERNEL(X, w7, VEKS_ALL_CLASSES, ownsMul_16s32s, Mul, i16, i16, i32)     \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsMul_8u16u, Mul, u8, u8, u16)           \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsMul_32s, Mul, i32, i32, i32)           \
    VEKS_UNSCALED(X, w7, ownsMul_32s_I, Mul, i32, (const i32* src, i32* src_dst, int len), \
                  Operand{src}, Operand<i32>{src_dst}, src_dst)                        \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsAdd_16u, Add, u16, u16, u16)           \
    VEKS_ADDITIVE_KERNELS(X, w7, VEKS_ALL_CLASSES, 32s, i32)                           \
    VEKS_ADDITIVE_KERNELS(X, w7, VEKS_ALL_CLASSES, 32sc, Vek32sc)

#define VEKS_FLOATING_KERNELS(X)                                                   \
    VEKS_ARITHMETIC_KERNELS(X, a6, VEKS_UNSCALED, 32f, float)                      \
    VEKS_ARITHMETIC_KERNELS(X, a6, VEKS_UNSCALED, 32fc, Vek32fc)                   \
    VEKS_ARITHMETIC_KERNELS(X, w7, VEKS_UNSCALED, 32f, float)                      \
    VEKS_ARITHMETIC_KERNELS(X, w7, VEKS_UNSCALED, 32fc, Vek32fc)                   \
    VEKS_ARITHMETIC_KERNELS(X, w7, VEKS_UNSCALED, 64f, double)                     \
    VEKS_ARITHMETIC_KERNELS(X, w7, VEKS_UNSCALED, 64fc, Vek64fc)                   \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsAdd_16s32f, Add, i16, i16, float)  \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsSub_16s32f, Sub, i16, i16, float)  \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsMul_16s32f, Mul, i16, i16, float)

VEKS_INTEGER_KERNELS(VEKS_DECLARE_ONE)
VEKS_FLOATING_KERNELS(VEKS_DECLARE_ONE)
