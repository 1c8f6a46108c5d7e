// Discrete Fourier transforms of any length. Contexts and work buffers are as for the FFT.
#pragma once

#include "modem/veks/transform/fft.h"

// clang-format off
#define VEKS_DFT_16S(X)                                                                                        \
    VEKS_CONTEXT(X, DFT, C_16sc, VekDftCtx_16s, ContextKind::dft_16sc)                                         \
    VEKS_SCALED_TRANSFORM(X, veksDFTFwd_CToC_16sc_Sfs, Vek16sc, VekDftCtx_16s, dft_of_samples<Direction::forward>) \
    VEKS_SCALED_TRANSFORM(X, veksDFTInv_CToC_16sc_Sfs, Vek16sc, VekDftCtx_16s, dft_of_samples<Direction::inverse>)

#define VEKS_DFT_32F(X)                                                                      \
    VEKS_CONTEXT(X, DFT, C_32fc, VekDftCtx_32f, ContextKind::dft_32fc)                       \
    VEKS_TRANSFORM(X, veksDFTFwd_CToC_32fc, Vek32fc, VekDftCtx_32f, dft<Direction::forward>) \
    VEKS_TRANSFORM(X, veksDFTInv_CToC_32fc, Vek32fc, VekDftCtx_32f, dft<Direction::inverse>)

VEKS_DFT_16S(VEKS_DECLARE)
VEKS_DFT_32F(VEKS_DECLARE)
