// The kernels of the 16-bit FFTs' integer path. Samples are widened to 32 bits with just the room that the transform
// needs, multiplied by Q14 twiddles, and rounded once at the end. Sums wrap.
#pragma once

#include "modem/veks/transform/split.h"

namespace veks {

// a u + b v in Q14. The operands enter as a high half and 15 low bits, so their lowest bit takes no part.
inline i32 q14_products(bool rounds, i32 a, i32 u, i32 b, i32 v) {
    return static_cast<i32>((i64{a & ~1} * u + i64{b & ~1} * v + (rounds ? 1 << 13 : 0)) >> 14);
}

// Only px rounds those products; the others truncate.
constexpr bool rounds_products(Variant v) { return v == Variant::px; }

// The unscaled DFT in place, leaving bit-reversed order. `roots` are the len forward roots; len is at least 2.
void veks_jFft_Core_16s(Variant v, Vek32sc* data, int len, Direction d, const Vek16sc* roots);

// Turns bins 1 .. len - 1 of the spectrum of real samples taken in pairs into those of the samples themselves.
// `roots` are those of 2 len points.
void veks_jRealRecombine_16s(Variant v, Vek32sc* data, int len, const Vek16sc* roots);

// The way back, to twice the spectrum of the pairs: going back (the way every transform takes) with e^(+2 pi j k / 2
// len), the bins left backwards for a forward transform to follow; going forward with e^(-2 pi j k / 2 len), in place.
void veks_jCcsRecombine_16s(Variant v, Vek32sc* data, int len, Direction d, const Vek16sc* roots);

void veks_cnvrt_16s32s(const i16* src, i32* dst, int count, int shift);

// src / 2^shift with halves rounded up, saturated.
i16 narrowed(i32 value, i64 shift);
void veks_cnvrt_32s16s(const i32* src, i16* dst, int count, i64 shift);

// The transform of a single point.
inline void narrow_point(const i16* src, i16* dst, VekScaleFactor sf) { *dst = narrowed(*src, sf); }

void narrow_point(auto src, auto dst, VekScaleFactor sf) {
    dst[0] = Vek16sc{narrowed(src[0].re, sf), narrowed(src[0].im, sf)};
}

// Despite its name, divides by the root of 2.
void veks_ibMpyBySqrt2_32s(i32* data, int count);

// Between split samples and pairs, either way.
void copy_values(auto src, auto dst, int len) {
    for (int i = 0; i < len; ++i) dst[i] = src[i];
}

}  // namespace veks

// The moves under their own names.
// clang-format off
#define VEKS_FFT_16S_MOVES(X)                                                                             \
    X(void, veks_vbFftMerge_16s, (i16* dst, const i16* re, const i16* im, int order),                     \
      copy_values(Split<const i16>{re, im}, view_as<Vek16sc>(dst), 1 << order))                          \
    X(void, veks_vbFftSplit_16s, (const i16* src, i16* re, i16* im, int order),                           \
      copy_values(view_as<const Vek16sc>(src), Split<i16>{re, im}, 1 << order))
// clang-format on

VEKS_FFT_16S_MOVES(VEKS_DECLARE_RETURNING)
