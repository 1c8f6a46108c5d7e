// Fast Fourier transforms of 2^order points. A context is built once and only read afterwards.
//
// Forward is X[k] = sum of x[n] e^(-2 pi j n k / N). The tags 16sc and 32fc mean interleaved data, C_16s and C_32f
// split data; real_spectrum.h describes Perm, Pack and CCS. Any destination may be its source. A work buffer holds
// GetBufSize bytes at any alignment; with null, each call allocates its own.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_CONTEXT(X, family, tag, Context, kind)                                                             \
    X(veks##family##InitAlloc_##tag, (Context** ctx, int size, VekFftNormFlag flag, VekAlgHint hint),           \
      init_alloc(v, kind, ctx, size, flag, hint))                                                               \
    X(veks##family##Free_##tag, (Context* ctx), free_context(ctx, kind))                                        \
    X(veks##family##GetBufSize_##tag, (const Context* ctx, int* size), get_buffer_size(ctx, kind, size))

#define VEKS_TRANSFORM(X, name, T, Context, body) \
    X(name, (const T* src, T* dst, const Context* ctx, u8* buffer), body(src, dst, ctx, buffer))

#define VEKS_SCALED_TRANSFORM(X, name, T, Context, body) \
    X(name, (const T* src, T* dst, const Context* ctx, VekScaleFactor sf, u8* buffer), body(src, dst, ctx, sf, buffer))

#define VEKS_SPLIT_TRANSFORM(X, name, T, Context, body)                                               \
    X(name, (const T* src_re, const T* src_im, T* dst_re, T* dst_im, const Context* ctx, u8* buffer), \
      body(Split<const T>{src_re, src_im}, Split<T>{dst_re, dst_im}, ctx, buffer))

#define VEKS_SCALED_SPLIT_TRANSFORM(X, name, T, Context, body)                                              \
    X(name, (const T* src_re, const T* src_im, T* dst_re, T* dst_im, const Context* ctx, VekScaleFactor sf, \
             u8* buffer),                                                                                   \
      body(Split<const T>{src_re, src_im}, Split<T>{dst_re, dst_im}, ctx, sf, buffer))

// veksFFTFwd_CToC_32fc and veksFFTInv_CToC_32fc, and the like. ROW is one of the four forms above.
#define VEKS_COMPLEX_FORMS(X, ROW, family, tag, T, Context, body)              \
    ROW(X, veks##family##Fwd_CToC_##tag, T, Context, body<Direction::forward>) \
    ROW(X, veks##family##Inv_CToC_##tag, T, Context, body<Direction::inverse>)

#define VEKS_REAL_FORMS(X, ROW, family, tag, T, Context, body)                                            \
    ROW(X, veks##family##Fwd_RToPerm_##tag, T, Context, (body<Direction::forward, SpectrumLayout::perm>)) \
    ROW(X, veks##family##Fwd_RToPack_##tag, T, Context, (body<Direction::forward, SpectrumLayout::pack>)) \
    ROW(X, veks##family##Fwd_RToCCS_##tag,  T, Context, (body<Direction::forward, SpectrumLayout::ccs>))  \
    ROW(X, veks##family##Inv_PermToR_##tag, T, Context, (body<Direction::inverse, SpectrumLayout::perm>)) \
    ROW(X, veks##family##Inv_PackToR_##tag, T, Context, (body<Direction::inverse, SpectrumLayout::pack>)) \
    ROW(X, veks##family##Inv_CCSToR_##tag,  T, Context, (body<Direction::inverse, SpectrumLayout::ccs>))

#define VEKS_FFT_16S(X)                                                                           \
    VEKS_CONTEXT(X, FFT, C_16sc, VekFftCtx_16s, ContextKind::fft_16sc)                            \
    VEKS_CONTEXT(X, FFT, C_16s, VekFftCtx_16s, ContextKind::fft_split_16s)                        \
    VEKS_CONTEXT(X, FFT, R_16s, VekFftCtx_16s, ContextKind::fft_real_16s)                         \
    VEKS_COMPLEX_FORMS(X, VEKS_SCALED_TRANSFORM, FFT, 16sc_Sfs, Vek16sc, VekFftCtx_16s, fft_16s)  \
    VEKS_COMPLEX_FORMS(X, VEKS_SCALED_SPLIT_TRANSFORM, FFT, 16s_Sfs, i16, VekFftCtx_16s, fft_16s) \
    VEKS_REAL_FORMS(X, VEKS_SCALED_TRANSFORM, FFT, 16s_Sfs, i16, VekFftCtx_16s, real_fft_16s)

#define VEKS_FFT_32F(X)                                                              \
    VEKS_CONTEXT(X, FFT, C_32fc, VekFftCtx_32f, ContextKind::fft_32fc)               \
    VEKS_CONTEXT(X, FFT, C_32f, VekFftCtx_32f, ContextKind::fft_split_32f)           \
    VEKS_CONTEXT(X, FFT, R_32f, VekFftCtx_32f, ContextKind::fft_real_32f)            \
    VEKS_COMPLEX_FORMS(X, VEKS_TRANSFORM, FFT, 32fc, Vek32fc, VekFftCtx_32f, fft)    \
    VEKS_COMPLEX_FORMS(X, VEKS_SPLIT_TRANSFORM, FFT, 32f, float, VekFftCtx_32f, fft) \
    VEKS_REAL_FORMS(X, VEKS_TRANSFORM, FFT, 32f, float, VekFftCtx_32f, real_fft)

VEKS_FFT_16S(VEKS_DECLARE)
VEKS_FFT_32F(VEKS_DECLARE)
