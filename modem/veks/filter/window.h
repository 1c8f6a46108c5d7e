// Symmetric windows. With x = 2 pi n / (len - 1), element n is multiplied by
//
//     Bartlett  1 - |1 - x / pi|        Hann      0.5 - 0.5 cos x
//     Hamming   0.54 - 0.46 cos x       Blackman  (alpha + 1) / 2 - 0.5 cos x - (alpha / 2) cos 2x
//
// BlackmanStd has alpha = -0.16; BlackmanOpt chooses it for the length. len is at least 3 (Opt: 4).
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_WINDOW(X, name, T, shape, ...)                                                                 \
    X(name, (const T* src, T* dst, int len __VA_OPT__(, __VA_ARGS__)), apply_window(v, shape, src, dst, len)) \
    X(name##_I, (T* src_dst, int len __VA_OPT__(, __VA_ARGS__)), apply_window(v, shape, src_dst, src_dst, len))

#define VEKS_WINDOWS_ON(X, tag, T)                                          \
    VEKS_WINDOW(X, veksWinBartlett_##tag, T, bartlett)                      \
    VEKS_WINDOW(X, veksWinHann_##tag, T, hann)                              \
    VEKS_WINDOW(X, veksWinHamming_##tag, T, hamming)                        \
    VEKS_WINDOW(X, veksWinBlackman_##tag, T, blackman(alpha), float alpha)  \
    VEKS_WINDOW(X, veksWinBlackmanStd_##tag, T, blackman(standard_alpha))   \
    VEKS_WINDOW(X, veksWinBlackmanOpt_##tag, T, optimal_blackman(len))

#define VEKS_WINDOWS(X)                                                                       \
    VEKS_WINDOWS_ON(X, 16s, i16)   VEKS_WINDOWS_ON(X, 16sc, Vek16sc)                          \
    VEKS_WINDOWS_ON(X, 32f, float) VEKS_WINDOWS_ON(X, 32fc, Vek32fc)                          \
    VEKS_WINDOW(X, veksWinBlackmanQ15_16s, i16, blackman_q15(alpha_q15), int alpha_q15)       \
    VEKS_WINDOW(X, veksWinBlackmanQ15_16sc, Vek16sc, blackman_q15(alpha_q15), int alpha_q15)  \
    X(veksWinBlackmanQ15_16s_ISfs, (i16* src_dst, int len, int alpha_q15, VekScaleFactor sf), \
      apply_window(v, scaled(blackman_q15(alpha_q15), sf), src_dst, src_dst, len))

VEKS_WINDOWS(VEKS_DECLARE)
