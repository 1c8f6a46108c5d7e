// Discrete Fourier transforms of any length. Contexts and work buffers are as for the FFT.
//
// The OutOrd forms save the reordering of long composite lengths: their spectrum is in an order of the context's own,
// which its inverse transform expects.
#pragma once

#include "modem/veks/transform/fft.h"

// clang-format off
#define VEKS_DFT_16S(X)                                                                           \
    VEKS_CONTEXT(X, DFT, C_16sc, VekDftCtx_16s, ContextKind::dft_16sc)                            \
    VEKS_CONTEXT(X, DFT, C_16s, VekDftCtx_16s, ContextKind::dft_split_16s)                        \
    VEKS_CONTEXT(X, DFT, R_16s, VekDftCtx_16s, ContextKind::dft_real_16s)                         \
    VEKS_COMPLEX_FORMS(X, VEKS_SCALED_TRANSFORM, DFT, 16sc_Sfs, Vek16sc, VekDftCtx_16s, dft_16s)  \
    VEKS_COMPLEX_FORMS(X, VEKS_SCALED_SPLIT_TRANSFORM, DFT, 16s_Sfs, i16, VekDftCtx_16s, dft_16s) \
    VEKS_REAL_FORMS(X, VEKS_SCALED_TRANSFORM, DFT, 16s_Sfs, i16, VekDftCtx_16s, real_dft_16s)

#define VEKS_DFT_32F(X)                                                              \
    VEKS_CONTEXT(X, DFT, C_32fc, VekDftCtx_32f, ContextKind::dft_32fc)               \
    VEKS_CONTEXT(X, DFT, C_32f, VekDftCtx_32f, ContextKind::dft_split_32f)           \
    VEKS_CONTEXT(X, DFT, R_32f, VekDftCtx_32f, ContextKind::dft_real_32f)            \
    VEKS_COMPLEX_FORMS(X, VEKS_TRANSFORM, DFT, 32fc, Vek32fc, VekDftCtx_32f, dft)    \
    VEKS_COMPLEX_FORMS(X, VEKS_SPLIT_TRANSFORM, DFT, 32f, float, VekDftCtx_32f, dft) \
    VEKS_REAL_FORMS(X, VEKS_TRANSFORM, DFT, 32f, float, VekDftCtx_32f, real_dft)     \
    VEKS_CONTEXT(X, DFTOutOrd, C_32fc, VekDftCtx_32f, ContextKind::dft_out_of_order) \
    VEKS_COMPLEX_FORMS(X, VEKS_TRANSFORM, DFTOutOrd, 32fc, Vek32fc, VekDftCtx_32f, out_of_order_dft)

VEKS_DFT_16S(VEKS_DECLARE)
VEKS_DFT_32F(VEKS_DECLARE)
