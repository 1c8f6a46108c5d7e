// The packed kernels of addition, subtraction and multiplication under their own names, such as
// m6_ownsAddC_16s_I_PosSfs. They check nothing and return nothing.
//
// A suffix names the class of scale factor: none for 0, _1Sfs, _PosSfs (given sf), _NegSfs (given -sf), and _Bound for
// a factor so negative that only the sign is left. All of them are the one walker with the operation's lanes. Each
// form's kernels are also filed under {operation, form, types} (NamedKernels, combine.h), which is how the routines
// find them.
#pragma once

#include "modem/veks/arith/combine.h"
#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_UNPARENTHESISED(...) __VA_ARGS__

// A kernel from its parameters and its operands {first, second, destination}, for one scale factor or for each class.
// X(first, ...) is a kernel row and X##_FORM files a form's kernels.
#define VEKS_UNSCALED(X, first, form, name, Op, A, B, D, parameters, ...)                 \
    X(first, void, name, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, 0))          \
    X##_FORM(Op, form, A, B, D, (plain, name))

#define VEKS_CLASSES_NAMED(X, first, form, name, one, positive, negative, bound, Op, A, B, D, parameters, ...)    \
    X(first, void, name, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, 0))                               \
    X(first, void, one, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, 1))                                \
    X(first, void, positive, (VEKS_UNPARENTHESISED parameters, int sf),                                        \
      Kernel<Op, D>::run(v, __VA_ARGS__, len, sf))                                                             \
    X(first, void, negative, (VEKS_UNPARENTHESISED parameters, int n),                                         \
      Kernel<Op, D>::run(v, __VA_ARGS__, len, -n))                                                             \
    X(first, void, bound, parameters, Kernel<Op, D>::run(v, __VA_ARGS__, len, lowest<int>))                    \
    X##_FORM(Op, form, A, B, D, (plain, name), (one, one), (positive, positive), (negative, negative),         \
             (bound, bound))

#define VEKS_ALL_CLASSES(X, first, form, name, ...) \
    VEKS_CLASSES_NAMED(X, first, form, name, name##_1Sfs, name##_PosSfs, name##_NegSfs, name##_Bound, __VA_ARGS__)

// For a complex constant whose imaginary part is -32768: the lanes never negate it, so the body is the usual one.
#define VEKS_OVERFLOW_CLASSES(X, first, form, name, ...)                                                   \
    VEKS_CLASSES_NAMED(X, first, form, name##_Ovf, name##_1OvfSfs, name##_PosOvfSfs, name##_NegOvfSfs,     \
                       name##_BoundOvf, __VA_ARGS__)

#define VEKS_MIXED_KERNEL(X, first, CLASSES, name, Op, A, B, D)                                           \
    CLASSES(X, first, vectors, name, Op, A, B, D, (const A* src1, const B* src2, D* dst, int len), Operand{src1}, \
            Operand{src2}, dst)

#define VEKS_KERNELS_OF(X, first, CLASSES, Op, tag, T)                                                       \
    VEKS_MIXED_KERNEL(X, first, CLASSES, owns##Op##_##tag, Op, T, T, T)                                      \
    CLASSES(X, first, vectors_in_place, owns##Op##_##tag##_I, Op, T, T, T, (const T* src, T* src_dst, int len), \
            Operand{src}, Operand<T>{src_dst}, src_dst)                                                      \
    CLASSES(X, first, constant, owns##Op##C_##tag, Op, T, T, T, (const T* src, T val, T* dst, int len),      \
            Constant(val).operand(), Operand{src}, dst)                                                      \
    CLASSES(X, first, constant_in_place, owns##Op##C_##tag##_I, Op, T, T, T, (T val, T* src_dst, int len),   \
            Constant(val).operand(), Operand<T>{src_dst}, src_dst)

#define VEKS_ADDITIVE_KERNELS(X, first, CLASSES, tag, T)                                                      \
    VEKS_KERNELS_OF(X, first, CLASSES, Add, tag, T)                                                           \
    VEKS_KERNELS_OF(X, first, CLASSES, Sub, tag, T)                                                           \
    CLASSES(X, first, reversed, ownsSubCRev_##tag, Sub, T, T, T, (const T* src, T val, T* dst, int len),      \
            Operand{src}, Constant(val).operand(), dst)                                                       \
    CLASSES(X, first, reversed_in_place, ownsSubCRev_##tag##_I, Sub, T, T, T, (T val, T* src_dst, int len),   \
            Operand<T>{src_dst}, Constant(val).operand(), src_dst)

#define VEKS_ARITHMETIC_KERNELS(X, first, CLASSES, tag, T) \
    VEKS_ADDITIVE_KERNELS(X, first, CLASSES, tag, T) VEKS_KERNELS_OF(X, first, CLASSES, Mul, tag, T)

// The 32-bit products of w7, in double precision: one kernel for sf 0 and one for any other factor.
#define VEKS_DOUBLE_PRODUCT_KERNELS(X, form, name, parameters, ...)                                               \
    X(w7, void, name, parameters, Kernel<Mul, i32>::run(v, __VA_ARGS__, len, 0))                                  \
    X(w7, void, name##_Sfs, (VEKS_UNPARENTHESISED parameters, int sf), Kernel<Mul, i32>::run(v, __VA_ARGS__, len, sf)) \
    X##_FORM(Mul, form, i32, i32, i32, (plain, name), (scaled, name##_Sfs))

#define VEKS_INTEGER_KERNELS(X)                                                                \
    VEKS_ARITHMETIC_KERNELS(X, m6, VEKS_ALL_CLASSES, 8u, u8)                                   \
    VEKS_ARITHMETIC_KERNELS(X, m6, VEKS_ALL_CLASSES, 16s, i16)                                 \
    VEKS_ARITHMETIC_KERNELS(X, m6, VEKS_ALL_CLASSES, 16sc, Vek16sc)                            \
    VEKS_OVERFLOW_CLASSES(X, m6, constant_in_place_overflow, ownsMulC_16sc_I, Mul, Vek16sc, Vek16sc, Vek16sc, \
                          (Vek16sc val, Vek16sc* src_dst, int len), Constant(val).operand(),   \
                          Operand<Vek16sc>{src_dst}, src_dst)                                  \
    VEKS_MIXED_KERNEL(X, m6, VEKS_UNSCALED, ownsAdd_8u16u, Add, u8, u8, u16)                   \
    VEKS_MIXED_KERNEL(X, a6, VEKS_ALL_CLASSES, ownsMul_16u16s, Mul, u16, i16, i16)             \
    VEKS_MIXED_KERNEL(X, w7, VEKS_ALL_CLASSES, ownsMul_16s32s, Mul, i16, i16, i32)             \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsMul_8u16u, Mul, u8, u8, u16)                   \
    VEKS_DOUBLE_PRODUCT_KERNELS(X, vectors, ownsMul_32s, (const i32* src1, const i32* src2, i32* dst, int len), \
                                Operand{src1}, Operand{src2}, dst)                             \
    VEKS_DOUBLE_PRODUCT_KERNELS(X, vectors_in_place, ownsMul_32s_I, (const i32* src, i32* src_dst, int len),   \
                                Operand{src}, Operand<i32>{src_dst}, src_dst)                  \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsAdd_16u, Add, u16, u16, u16)                   \
    VEKS_ADDITIVE_KERNELS(X, w7, VEKS_ALL_CLASSES, 32s, i32)                                   \
    VEKS_ADDITIVE_KERNELS(X, w7, VEKS_ALL_CLASSES, 32sc, Vek32sc)

// The products of floats by a constant, rounded to samples; no other variant rounds as these do.
#define VEKS_FLOATING_KERNELS(X)                                                                \
    VEKS_ARITHMETIC_KERNELS(X, a6, VEKS_UNSCALED, 32f, float)                                   \
    VEKS_ARITHMETIC_KERNELS(X, a6, VEKS_UNSCALED, 32fc, Vek32fc)                                \
    VEKS_ARITHMETIC_KERNELS(X, w7, VEKS_UNSCALED, 64f, double)                                  \
    VEKS_ARITHMETIC_KERNELS(X, w7, VEKS_UNSCALED, 64fc, Vek64fc)                                \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsAdd_16s32f, Add, i16, i16, float)               \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsSub_16s32f, Sub, i16, i16, float)               \
    VEKS_MIXED_KERNEL(X, w7, VEKS_UNSCALED, ownsMul_16s32f, Mul, i16, i16, float)               \
    X(a6, void, ownsMulC_32f16s_Sfs, (const float* src, float val, i16* dst, int len, int sf),  \
      packed_products_to_samples(src, val, dst, len, sf))                                       \
    X(a6, void, ownsMulC_Low_32f16s, (const float* src, float val, i16* dst, int len),          \
      round_packed_products(src, val, dst, len, lowest<i16>))

#define VEKS_DECLARE_KERNEL_FORM(Op, form, A, B, D, ...)                      \
    template <>                                                               \
    struct veks::NamedKernels<veks::Op, veks::Form::form, A, B, D> {          \
        VEKS_FILE_CLASSES(__VA_ARGS__)                                        \
    };

#define VEKS_FILE_CLASS(member, name) static constexpr const auto& member = veks::kernels::name;
#define VEKS_FILE_CLASSES(...) VEKS_FILE_CLASSES_N(__VA_ARGS__, 5, 4, 3, 2, 1)(__VA_ARGS__)
#define VEKS_FILE_CLASSES_N(a, b, c, d, e, count, ...) VEKS_FILE_CLASSES_##count
#define VEKS_FILE_CLASSES_1(a) VEKS_FILE_CLASS a
#define VEKS_FILE_CLASSES_2(a, b) VEKS_FILE_CLASS a VEKS_FILE_CLASS b
#define VEKS_FILE_CLASSES_5(a, b, c, d, e) \
    VEKS_FILE_CLASS a VEKS_FILE_CLASS b VEKS_FILE_CLASS c VEKS_FILE_CLASS d VEKS_FILE_CLASS e
#define VEKS_DEFINE_KERNEL_FORM(...)

VEKS_INTEGER_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_FLOATING_KERNELS(VEKS_DECLARE_KERNEL)
// clang-format on
