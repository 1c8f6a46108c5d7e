// Conversions between element types. 16f is IEEE 754 half precision, carried in a u16.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off

// The kernels, which run after the routine's checks. The routines of the variants without one compute in their own
// body; so do those of all variants for the conversions that the list leaves out.
#define VEKS_INTEGER_TO_REAL_KERNEL(X, first, name, S, D) \
    X(first, void, name, (const S* src, D* dst, int len), to_real_elements(v, src, dst, len, D{1}))

// ROW decides what a pair becomes: VEKS_FLOAT_TO_INTEGER_KERNEL makes its kernel and
// VEKS_CONVERT_TO_INTEGER its routine. A pair added here therefore gets both, under matching
// names. It also needs a look at nan_rule and rounds_to_nearest in convert.cpp, which choose by S
// and D and would otherwise give it the row or the answer of their last case.
#define VEKS_FLOAT_TO_INTEGER_TYPES(ROW, X)                                                                 \
    ROW(X, 32f8s, float, i8) ROW(X, 32f8u, float, u8) ROW(X, 32f16s, float, i16) ROW(X, 32f16u, float, u16) \
    ROW(X, 32f32s, float, i32) ROW(X, 64f32s, double, i32)

// The parameters have to stay in the order in which round_to_integer passes them to run_kernel:
// src, dst, len, mode, sf. The body also uses v, which is not among the parameters, so whatever is
// passed as X has to bring a v into scope when it expands the body.
#define VEKS_FLOAT_TO_INTEGER_KERNEL(X, tags, S, D)                                                               \
    X(m6, void, ownveksCnvrt_##tags##_Sfs, (const S* src, D* dst, int len, VekRoundMode mode, VekScaleFactor sf), \
      to_integer_elements(v, src, dst, len, mode, sf))

// Conversion from i16 to float has three kernels. ownveksCnvrt_16s32f serves the plain routine,
// ownsConvert_16s32f_W7 serves the _Sfs routine when sf is 0, and ownsConvert_16s32f_Sfs_W7 serves
// it for any other sf. The first two have the same body but different first arguments, so they are
// not interchangeable. The scaled kernels receive the address of a multiplier that scale_to_real
// keeps on its stack, so it is valid only during the call.
#define VEKS_CONVERSION_KERNELS(X)                                                                                \
    VEKS_INTEGER_TO_REAL_KERNEL(X, m6, ownveksCnvrt_8s32f, i8, float)                                             \
    VEKS_INTEGER_TO_REAL_KERNEL(X, m6, ownveksCnvrt_8u32f, u8, float)                                             \
    VEKS_INTEGER_TO_REAL_KERNEL(X, m6, ownveksCnvrt_16s32f, i16, float)                                           \
    VEKS_INTEGER_TO_REAL_KERNEL(X, m6, ownveksCnvrt_16u32f, u16, float)                                           \
    VEKS_INTEGER_TO_REAL_KERNEL(X, a6, ownveksCnvrt_32s32f, i32, float)                                           \
    VEKS_INTEGER_TO_REAL_KERNEL(X, w7, ownveksCnvrt_32s64f, i32, double)                                          \
    VEKS_INTEGER_TO_REAL_KERNEL(X, w7, ownsConvert_16s32f_W7, i16, float)                                         \
    VEKS_INTEGER_TO_REAL_KERNEL(X, w7, ownsConvert_16s64f_W7, i16, double)                                        \
    X(w7, void, ownsConvert_16s32f_Sfs_W7, (const i16* src, float* dst, int len, const float* multiplier),        \
      to_real_elements(v, src, dst, len, *multiplier))                                                            \
    X(w7, void, ownsConvert_16s64f_Sfs_W7, (const i16* src, double* dst, int len, const double* multiplier),      \
      to_real_elements(v, src, dst, len, *multiplier))                                                            \
    X(w7, void, ownsConvert_8s16s_W7, (const i8* src, i16* dst, int len), integer_elements(v, src, dst, len))     \
    X(w7, void, ownsConvert_32f64f_W7, (const float* src, double* dst, int len), real_elements(v, src, dst, len)) \
    X(w7, void, ownsConvert_64f32f_W7, (const double* src, float* dst, int len), real_elements(v, src, dst, len)) \
    VEKS_FLOAT_TO_INTEGER_TYPES(VEKS_FLOAT_TO_INTEGER_KERNEL, X)

// These need element functions of their own because a half has the type u16, which templates that
// choose by type take for an integer. The half 1.0 is 0x3C00, and to_real_elements would turn it
// into 15360. Being a separate list, it can be expanded where those functions are in scope, while
// convert.cpp expands the other lists without them.
#define VEKS_HALF_KERNELS(X)                                                                                        \
    X(a6, void, ownveksCnvrt_16f32f, (const u16* src, float* dst, int len),                                         \
      halves_to_float_elements(v, src, dst, len))                                                                   \
    X(a6, void, ownveksCnvrt_32f16f, (const float* src, u16* dst, int len, VekRoundMode mode),                      \
      half_elements(v, src, dst, len, mode))                                                                        \
    X(a6, void, ownveksCnvrt_16s16f, (const i16* src, u16* dst, int len, VekRoundMode mode),                        \
      half_elements(v, src, dst, len, mode))                                                                        \
    X(a6, void, ownveksCnvrt_16f16s_Sfs, (const u16* src, i16* dst, int len, VekRoundMode mode, VekScaleFactor sf), \
      halves_to_integer_elements(v, src, dst, len, mode, sf))

// The routines, with the kernels that they run.
#define VEKS_CONVERT(X, tags, S, D, kernel) \
    X(veksConvert_##tags, (const S* src, D* dst, int len), convert(v, src, dst, len, kernel))

// Takes two kernels because the choice between them is made at run time, by whether sf is 0. The
// result is the input times 2^-sf, so sf = 3 turns 100 into 12.5 and sf = -3 turns it into 800. No
// rounding mode is taken, unlike in the conversions to integers.
#define VEKS_CONVERT_TO_REAL(X, tags, S, D, unscaled, scaled)                       \
    X(veksConvert_##tags##_Sfs, (const S* src, D* dst, int len, VekScaleFactor sf), \
      scale_to_real(v, src, dst, len, sf, unscaled, scaled))

// Here the kernel's name is built from tags and not passed in, so each row needs a kernel row with
// the same tags. Drawing both from VEKS_FLOAT_TO_INTEGER_TYPES ensures that.
#define VEKS_CONVERT_TO_INTEGER(X, tags, S, D)                                                         \
    X(veksConvert_##tags##_Sfs, (const S* src, D* dst, int len, VekRoundMode mode, VekScaleFactor sf), \
      round_to_integer(v, src, dst, len, mode, sf, kernels::ownveksCnvrt_##tags##_Sfs))

// A row with no_kernel computes in the routine's own body in all variants; the scaled i32 rows do
// so although unscaled i32 kernels exist, since those have no place for a multiplier. Of these
// routines only veksConvert_16s32s and veksConvert_32s16s are also in VEKS_ENTRIES. The address
// book in dispatch.cpp names a px, m6, a6 and w7 form of both, with three arguments, so their
// names and parameters cannot change here alone.
#define VEKS_CONVERSIONS(X)                                                                                          \
    VEKS_CONVERT(X, 8s16s, i8, i16, kernels::ownsConvert_8s16s_W7)                                                   \
    VEKS_CONVERT(X, 16s32s, i16, i32, no_kernel)                                                                     \
    VEKS_CONVERT(X, 32s16s, i32, i16, no_kernel)                                                                     \
    VEKS_CONVERT(X, 8s32f, i8, float, kernels::ownveksCnvrt_8s32f)                                                   \
    VEKS_CONVERT(X, 8u32f, u8, float, kernels::ownveksCnvrt_8u32f)                                                   \
    VEKS_CONVERT(X, 16s32f, i16, float, kernels::ownveksCnvrt_16s32f)                                                \
    VEKS_CONVERT(X, 16u32f, u16, float, kernels::ownveksCnvrt_16u32f)                                                \
    VEKS_CONVERT(X, 32s32f, i32, float, kernels::ownveksCnvrt_32s32f)                                                \
    VEKS_CONVERT(X, 32s64f, i32, double, kernels::ownveksCnvrt_32s64f)                                               \
    VEKS_CONVERT(X, 32f64f, float, double, kernels::ownsConvert_32f64f_W7)                                           \
    VEKS_CONVERT(X, 64f32f, double, float, kernels::ownsConvert_64f32f_W7)                                           \
    VEKS_CONVERT_TO_REAL(X, 16s32f, i16, float, kernels::ownsConvert_16s32f_W7, kernels::ownsConvert_16s32f_Sfs_W7)  \
    VEKS_CONVERT_TO_REAL(X, 16s64f, i16, double, kernels::ownsConvert_16s64f_W7, kernels::ownsConvert_16s64f_Sfs_W7) \
    VEKS_CONVERT_TO_REAL(X, 32s32f, i32, float, no_kernel, no_kernel)                                                \
    VEKS_CONVERT_TO_REAL(X, 32s64f, i32, double, no_kernel, no_kernel)                                               \
    VEKS_FLOAT_TO_INTEGER_TYPES(VEKS_CONVERT_TO_INTEGER, X)

// Only the first takes no mode, because a float holds every half exactly. The others may have to
// round: a half has 11 significant bits, so the i16 value 2049 lies midway between the halves 2048
// and 2050. Kernels and routines take their arguments in the same order, with sf last.
#define VEKS_HALF_CONVERSIONS(X)                                                                         \
    X(veksConvert_16f32f, (const u16* src, float* dst, int len),                                         \
      halves_to_floats(v, src, dst, len, kernels::ownveksCnvrt_16f32f))                                  \
    X(veksConvert_32f16f, (const float* src, u16* dst, int len, VekRoundMode mode),                      \
      to_halves(v, src, dst, len, mode, kernels::ownveksCnvrt_32f16f))                                   \
    X(veksConvert_16s16f, (const i16* src, u16* dst, int len, VekRoundMode mode),                        \
      to_halves(v, src, dst, len, mode, kernels::ownveksCnvrt_16s16f))                                   \
    X(veksConvert_16f16s_Sfs, (const u16* src, i16* dst, int len, VekRoundMode mode, VekScaleFactor sf), \
      halves_to_integers(v, src, dst, len, mode, sf, kernels::ownveksCnvrt_16f16s_Sfs))

// Passing another macro as X turns the same lists into declarations, so these cannot drift from
// the definitions. The kernels have to be declared here because convert.cpp names some of them, as
// in samples_to_floats, before it expands the list that defines them.
VEKS_CONVERSION_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_HALF_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_CONVERSIONS(VEKS_DECLARE)
VEKS_HALF_CONVERSIONS(VEKS_DECLARE)
// clang-format on

namespace veks {

// How the 16-bit transforms reach the float ones and come back.
void samples_to_floats(Variant v, const i16* src, float* dst, int len);
// Multiplies by 2^-sf and rounds to nearest, ties to even: with sf = 2, 10 becomes 2.5 and gives
// 2, and 14 becomes 3.5 and gives 4. A NaN comes out as -32768 or 32767, depending on the variant
// and in one of them on the NaN's sign.
void floats_to_samples(Variant v, const float* src, i16* dst, int len, VekScaleFactor sf);

}  // namespace veks
