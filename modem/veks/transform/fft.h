// Fast Fourier transforms of 2^order points. A context is built once and only read afterwards.
//
// Forward is X[k] = sum of x[n] e^(-2 pi j n k / N). CCS is bins 0 .. N/2 of a real signal, each as (re, im). A work
// buffer holds GetBufSize bytes at any alignment; with null, each call allocates its own.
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

#define VEKS_FFT_16S(X)                                                                       \
    VEKS_CONTEXT(X, FFT, C_16sc, VekFftCtx_16s, ContextKind::fft_16sc)                        \
    VEKS_CONTEXT(X, FFT, R_16s, VekFftCtx_16s, ContextKind::fft_real_16s)                     \
    VEKS_SCALED_TRANSFORM(X, veksFFTFwd_CToC_16sc_Sfs, Vek16sc, VekFftCtx_16s, forward_complex) \
    VEKS_SCALED_TRANSFORM(X, veksFFTFwd_RToCCS_16s_Sfs, i16, VekFftCtx_16s, forward_real)

#define VEKS_FFT_32F(X)                                                                      \
    VEKS_CONTEXT(X, FFT, C_32fc, VekFftCtx_32f, ContextKind::fft_32fc)                       \
    VEKS_CONTEXT(X, FFT, R_32f, VekFftCtx_32f, ContextKind::fft_real_32f)                    \
    VEKS_TRANSFORM(X, veksFFTFwd_CToC_32fc, Vek32fc, VekFftCtx_32f, fft<Direction::forward>) \
    VEKS_TRANSFORM(X, veksFFTInv_CToC_32fc, Vek32fc, VekFftCtx_32f, fft<Direction::inverse>) \
    VEKS_TRANSFORM(X, veksFFTFwd_RToCCS_32f, float, VekFftCtx_32f, real_fft_to_ccs)

VEKS_FFT_16S(VEKS_DECLARE)
VEKS_FFT_32F(VEKS_DECLARE)
