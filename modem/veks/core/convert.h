// Conversions between element types. 16f is IEEE 754 half precision, carried in a u16.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_CONVERT(X, tags, S, D) X(veksConvert_##tags, (const S* src, D* dst, int len), convert(v, src, dst, len))

#define VEKS_CONVERT_TO_REAL(X, tags, S, D)                                         \
    X(veksConvert_##tags##_Sfs, (const S* src, D* dst, int len, VekScaleFactor sf), \
      scale_to_real(v, src, dst, len, sf))

#define VEKS_CONVERT_TO_INTEGER(X, tags, S, D)                                                         \
    X(veksConvert_##tags##_Sfs, (const S* src, D* dst, int len, VekRoundMode mode, VekScaleFactor sf), \
      round_to_integer(v, src, dst, len, mode, sf))

#define VEKS_CONVERSIONS(X)                          \
    VEKS_CONVERT(X, 8s16s, i8, i16)                  \
    VEKS_CONVERT(X, 16s32s, i16, i32)                \
    VEKS_CONVERT(X, 32s16s, i32, i16)                \
    VEKS_CONVERT(X, 8s32f, i8, float)                \
    VEKS_CONVERT(X, 8u32f, u8, float)                \
    VEKS_CONVERT(X, 16s32f, i16, float)              \
    VEKS_CONVERT(X, 16u32f, u16, float)              \
    VEKS_CONVERT(X, 32s32f, i32, float)              \
    VEKS_CONVERT(X, 32s64f, i32, double)             \
    VEKS_CONVERT(X, 32f64f, float, double)           \
    VEKS_CONVERT(X, 64f32f, double, float)           \
    VEKS_CONVERT_TO_REAL(X, 16s32f, i16, float)      \
    VEKS_CONVERT_TO_REAL(X, 16s64f, i16, double)     \
    VEKS_CONVERT_TO_REAL(X, 32s32f, i32, float)      \
    VEKS_CONVERT_TO_REAL(X, 32s64f, i32, double)     \
    VEKS_CONVERT_TO_INTEGER(X, 32f8s, float, i8)     \
    VEKS_CONVERT_TO_INTEGER(X, 32f8u, float, u8)     \
    VEKS_CONVERT_TO_INTEGER(X, 32f16s, float, i16)   \
    VEKS_CONVERT_TO_INTEGER(X, 32f16u, float, u16)   \
    VEKS_CONVERT_TO_INTEGER(X, 32f32s, float, i32)   \
    VEKS_CONVERT_TO_INTEGER(X, 64f32s, double, i32)

#define VEKS_HALF_CONVERSIONS(X)                                                                        \
    X(veksConvert_16f32f, (const u16* src, float* dst, int len), halves_to_floats(v, src, dst, len))    \
    X(veksConvert_32f16f, (const float* src, u16* dst, int len, VekRoundMode mode),                     \
      to_halves(v, src, dst, len, mode))                                                                \
    X(veksConvert_16s16f, (const i16* src, u16* dst, int len, VekRoundMode mode),                       \
      to_halves(v, src, dst, len, mode))                                                                \
    X(veksConvert_16f16s_Sfs, (const u16* src, i16* dst, int len, VekRoundMode mode, VekScaleFactor sf), \
      halves_to_integers(v, src, dst, len, mode, sf))

VEKS_CONVERSIONS(VEKS_DECLARE)
VEKS_HALF_CONVERSIONS(VEKS_DECLARE)
// clang-format on

namespace veks {

// How the 16-bit transforms reach the float ones and come back.
void samples_to_floats(Variant v, const i16* src, float* dst, int len);
void floats_to_samples(Variant v, const float* src, i16* dst, int len, VekScaleFactor sf);

}  // namespace veks
