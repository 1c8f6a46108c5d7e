// Symmetric windows. With x = 2 pi n / (len - 1), element n is multiplied by
//
//     Bartlett  1 - |1 - x / pi|        Hann      0.5 - 0.5 cos x
//     Hamming   0.54 - 0.46 cos x       Blackman  (alpha + 1) / 2 - 0.5 cos x - (alpha / 2) cos 2x
//
// BlackmanStd has alpha = -0.16; BlackmanOpt chooses it for the length. len is at least 3 (Opt: 4).
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_WINDOW(X, name, T, shape, ...)                                                                   \
    X(name, (const T* src, T* dst, int len __VA_OPT__(, __VA_ARGS__)), apply_window(v, shape, src, dst, len)) \
    X(name##_I, (T* src_dst, int len __VA_OPT__(, __VA_ARGS__)), apply_window(v, shape, src_dst, src_dst, len))

// Gives twelve rows for one element type: six windows, each as a routine with separate source and
// destination and as its _I twin, which passes src_dst for both. The shape expression is pasted
// into the routine's body, so the names in it are looked up there: blackman(alpha) works because
// that row also declares a parameter called alpha, and optimal_blackman(len) reads the routine's
// own len. Rename a parameter and its shape expression must follow. Rows without an extra
// parameter rely on __VA_OPT__ to drop the comma.
#define VEKS_WINDOWS_ON(X, tag, T)                                         \
    VEKS_WINDOW(X, veksWinBartlett_##tag, T, bartlett)                     \
    VEKS_WINDOW(X, veksWinHann_##tag, T, hann)                             \
    VEKS_WINDOW(X, veksWinHamming_##tag, T, hamming)                       \
    VEKS_WINDOW(X, veksWinBlackman_##tag, T, blackman(alpha), float alpha) \
    VEKS_WINDOW(X, veksWinBlackmanStd_##tag, T, blackman(standard_alpha))  \
    VEKS_WINDOW(X, veksWinBlackmanOpt_##tag, T, optimal_blackman(len))

// Makes 53 rows: twelve for each of the four element types, two for each of the Q15 Blackman
// lines, and the scaled one. The Q15 forms exist for the 16-bit integer types alone and take their
// alpha as an integer. The scaled routine is written straight as a row because VEKS_WINDOW would
// also give it an out-of-place twin; it wraps the Q15 shape in scaled and works in place. A
// parameter list stays in its parentheses, or its commas would split it into several macro
// arguments.
#define VEKS_WINDOWS(X)                                                                       \
    VEKS_WINDOWS_ON(X, 16s, i16)   VEKS_WINDOWS_ON(X, 16sc, Vek16sc)                          \
    VEKS_WINDOWS_ON(X, 32f, float) VEKS_WINDOWS_ON(X, 32fc, Vek32fc)                          \
    VEKS_WINDOW(X, veksWinBlackmanQ15_16s, i16, blackman_q15(alpha_q15), int alpha_q15)       \
    VEKS_WINDOW(X, veksWinBlackmanQ15_16sc, Vek16sc, blackman_q15(alpha_q15), int alpha_q15)  \
    X(veksWinBlackmanQ15_16s_ISfs, (i16* src_dst, int len, int alpha_q15, VekScaleFactor sf), \
      apply_window(v, scaled(blackman_q15(alpha_q15), sf), src_dst, src_dst, len))

// The packed variants' kernels, by form: one in place is given the pairs and the last element, one out of place
// (name_2) the length. Each row is {variant, name, window, element, form, parameters, arguments from the routine,
// body}. No kernel takes a cosine; the routine passes those that it needs (see window_weights.h).
#define VEKS_BARTLETT_KERNELS(X, variant, name, T)                                                        \
    X(variant, name, bartlett, T, in_place, (T* src_dst, T* src_dst_last, int pairs, float step),         \
      (dst, dst_last, pairs, step),                                                                       \
      weigh_in_place(v, WindowShape::bartlett, false, src_dst, src_dst_last, pairs, step, 0, 0, 0, 0, 1)) \
    X(variant, name##_2, bartlett, T, out_of_place,                                                       \
      (const T* src, const T* src_last, T* dst, T* dst_last, int len, float step),                        \
      (src, src_last, dst, dst_last, len, step),                                                          \
      weigh_out_of_place(v, WindowShape::bartlett, false, src, src_last, dst, dst_last, len, step, 0, 0, 0, 0, 1))

// The kernels take two_stride_cosine first, while weigh_in_place and weigh_out_of_place want it
// after the other two. All three are doubles, so a swapped pair would compile and give wrong
// weights; change the parameters, the arguments and the body together. Hann with len 9 has 45
// degrees between samples: amplitude_cosine is 0.5 cos 45 = 0.354, two_cosine is 1.414, and
// two_stride_cosine is 2 cos 180 = -2 over four 16s samples, or 2 cos 90 = 0 over two 16sc
// samples.
#define VEKS_COSINE_KERNELS(X, variant, name, kind, T)                                                                \
    X(variant, name, kind, T, in_place,                                                                               \
      (T* src_dst, T* src_dst_last, int pairs, double two_stride_cosine, double amplitude_cosine, double two_cosine), \
      (dst, dst_last, pairs, two_stride_cosine, amplitude_cosine, two_cosine),                                        \
      weigh_in_place(v, WindowShape::kind, false, src_dst, src_dst_last, pairs, 0, amplitude_cosine,                  \
                     two_cosine, two_stride_cosine, 0, 1))                                                            \
    X(variant, name##_2, kind, T, out_of_place,                                                                       \
      (const T* src, const T* src_last, T* dst, T* dst_last, int len, double two_stride_cosine,                       \
       double amplitude_cosine, double two_cosine),                                                                   \
      (src, src_last, dst, dst_last, len, two_stride_cosine, amplitude_cosine, two_cosine),                           \
      weigh_out_of_place(v, WindowShape::kind, false, src, src_last, dst, dst_last, len,                              \
                         0, amplitude_cosine, two_cosine,                                                             \
                         two_stride_cosine, 0, 1))

// Floats get no two_stride_cosine here, and the body puts 0 in its place. That holds as long as
// the recurrence runs on one lane, as it does for floats in CosineWindow's in_rounds and
// in_extended: there Chebyshev multiplies by two_cosine and never reads the stride. With more
// lanes the 0 would be used as the multiplier and spoil each term after the first two of every
// lane.
#define VEKS_A6_FLOAT_COSINE_KERNELS(X, name, kind, T)                                                             \
    X(a6, name, kind, T, in_place,                                                                                 \
      (T* src_dst, T* src_dst_last, int pairs, double amplitude_cosine, double two_cosine),                        \
      (dst, dst_last, pairs, amplitude_cosine, two_cosine),                                                        \
      weigh_in_place(v, WindowShape::kind, false, src_dst, src_dst_last, pairs, 0, amplitude_cosine,               \
                     two_cosine, 0, 0, 1))                                                                         \
    X(a6, name##_2, kind, T, out_of_place,                                                                         \
      (const T* src, const T* src_last, T* dst, T* dst_last, int len, double amplitude_cosine, double two_cosine), \
      (src, src_last, dst, dst_last, len, amplitude_cosine, two_cosine),                                           \
      weigh_out_of_place(v, WindowShape::kind, false, src, src_last, dst, dst_last, len,                           \
                         0, amplitude_cosine, two_cosine, 0, 0, 1))

// w7's float Hann and Hamming kernels serve both forms.
#define VEKS_W7_FLOAT_COSINE_KERNELS(X, name, kind)                                                            \
    X(w7, name##32f_W7, kind, float, both,                                                                     \
      (const float* src, const float* src_last, float* dst, float* dst_last, int len, double amplitude_cosine, \
       double two_cosine, double two_stride_cosine),                                                           \
      (src, src_last, dst, dst_last, len, amplitude_cosine, two_cosine, two_stride_cosine),                    \
      weigh_out_of_place(v, WindowShape::kind, false, src, src_last, dst, dst_last, len,                       \
                         0, amplitude_cosine, two_cosine,                                                      \
                         two_stride_cosine, 0, 1))                                                             \
    X(w7, name##32fc_W7, kind, Vek32fc, both,                                                                  \
      (const Vek32fc* src, const Vek32fc* src_last, Vek32fc* dst, Vek32fc* dst_last, int len,                  \
       double amplitude_cosine, double two_cosine),                                                            \
      (src, src_last, dst, dst_last, len, amplitude_cosine, two_cosine),                                       \
      weigh_out_of_place(v, WindowShape::kind, false, src, src_last, dst, dst_last, len,                       \
                         0, amplitude_cosine, two_cosine, 0, 0, 1))

// Here alpha comes before the count, and two_stride_cosine comes last, unlike in the Hann and
// Hamming integer kernels. The in-place form counts pairs and the other one elements, both as int,
// so passing one for the other goes unnoticed by the compiler: 9 elements are 4 pairs and a middle
// one. One pair of cosines is enough although the window also has a cos 2x term, because that term
// is computed from the square of the first. The final 1 is the gain, which leaves the weights
// unscaled.
#define VEKS_BLACKMAN_KERNELS(X, variant, name, T)                                                          \
    X(variant, name, blackman, T, in_place,                                                                 \
      (T* src_dst, T* src_dst_last, float alpha, int pairs, double amplitude_cosine, double two_cosine,     \
       double two_stride_cosine),                                                                           \
      (dst, dst_last, alpha, pairs, amplitude_cosine, two_cosine, two_stride_cosine),                       \
      weigh_in_place(v, WindowShape::blackman, false, src_dst, src_dst_last, pairs, 0, amplitude_cosine,    \
                     two_cosine, two_stride_cosine, alpha, 1))                                              \
    X(variant, name##_2, blackman, T, out_of_place,                                                         \
      (const T* src, const T* src_last, T* dst, T* dst_last, float alpha, int len, double amplitude_cosine, \
       double two_cosine, double two_stride_cosine),                                                        \
      (src, src_last, dst, dst_last, alpha, len, amplitude_cosine, two_cosine, two_stride_cosine),          \
      weigh_out_of_place(v, WindowShape::blackman, false, src, src_last, dst, dst_last, len,                \
                         0, amplitude_cosine, two_cosine,                                                   \
                         two_stride_cosine, alpha, 1))

// Needs no two_stride_cosine in either variant, since CosineWindow keeps the float Blackman on one
// lane even where float Hann and Hamming go to in_doubles. If Blackman were ever sent there too,
// the 32f kernels would have to be given the stride, because in_doubles runs two lanes for real
// samples.
#define VEKS_FLOAT_BLACKMAN_KERNELS(X, variant, name, T)                                                    \
    X(variant, name, blackman, T, in_place,                                                                 \
      (T* src_dst, T* src_dst_last, float alpha, int pairs, double amplitude_cosine, double two_cosine),    \
      (dst, dst_last, alpha, pairs, amplitude_cosine, two_cosine),                                          \
      weigh_in_place(v, WindowShape::blackman, false, src_dst, src_dst_last, pairs, 0, amplitude_cosine,    \
                     two_cosine, 0, alpha, 1))                                                              \
    X(variant, name##_2, blackman, T, out_of_place,                                                         \
      (const T* src, const T* src_last, T* dst, T* dst_last, float alpha, int len, double amplitude_cosine, \
       double two_cosine),                                                                                  \
      (src, src_last, dst, dst_last, alpha, len, amplitude_cosine, two_cosine),                             \
      weigh_out_of_place(v, WindowShape::blackman, false, src, src_last, dst, dst_last, len,                \
                         0, amplitude_cosine, two_cosine, 0, alpha, 1))

// Holds the kernels whose parameters are the same in both variants, twenty rows for each. The
// float Bartlett and Blackman names end in A6 whatever the suffix, so only the variant put in
// front keeps the two sets apart: a6_Bartlett32f_A6 and w7_Bartlett32f_A6 are different functions.
// Float Hann and all of Hamming are left to VEKS_WINDOW_KERNELS, because their names or parameters
// differ between the variants.
#define VEKS_WINDOW_KERNELS_OF(X, variant, suffix)                    \
    VEKS_BARTLETT_KERNELS(X, variant, Bartlett16s_##suffix, i16)      \
    VEKS_BARTLETT_KERNELS(X, variant, Bartlett16sc_##suffix, Vek16sc) \
    VEKS_BARTLETT_KERNELS(X, variant, Bartlett32f_A6, float)          \
    VEKS_BARTLETT_KERNELS(X, variant, Bartlett32fc_A6, Vek32fc)       \
    VEKS_BLACKMAN_KERNELS(X, variant, Blacman16s_##suffix, i16)       \
    VEKS_BLACKMAN_KERNELS(X, variant, Blacman16sc_##suffix, Vek16sc)  \
    VEKS_FLOAT_BLACKMAN_KERNELS(X, variant, Blacman32f_A6, float)     \
    VEKS_FLOAT_BLACKMAN_KERNELS(X, variant, Blacman32fc_A6, Vek32fc)  \
    VEKS_COSINE_KERNELS(X, variant, Hann16s_##suffix, hann, i16)      \
    VEKS_COSINE_KERNELS(X, variant, Hann16sc_##suffix, hann, Vek16sc)

// The full list has 32 rows for a6 and 29 for w7; w7 has fewer because its float Hann and Hamming
// kernels have a single row of form both where a6 has two. The last row, of form scaled, works in
// place yet is given len and not the number of pairs: the middle element of an odd length must be
// multiplied by the scale too, and a count of pairs cannot tell 8 elements from 9. Its body
// therefore calls weigh_out_of_place with the same pointers as source and destination, and passes
// true to mark the shape as scaled.
#define VEKS_WINDOW_KERNELS(X)                                                                              \
    VEKS_WINDOW_KERNELS_OF(X, a6, A6)                                                                       \
    VEKS_COSINE_KERNELS(X, a6, Zul_Hamming_16s, hamming, i16)                                               \
    VEKS_COSINE_KERNELS(X, a6, Zul_Hamming_16sc, hamming, Vek16sc)                                          \
    VEKS_A6_FLOAT_COSINE_KERNELS(X, Hann32f_A6, hann, float)                                                \
    VEKS_A6_FLOAT_COSINE_KERNELS(X, Hann32fc_A6, hann, Vek32fc)                                             \
    VEKS_A6_FLOAT_COSINE_KERNELS(X, Zul_sHamming, hamming, float)                                           \
    VEKS_A6_FLOAT_COSINE_KERNELS(X, Zul_cHamming, hamming, Vek32fc)                                         \
    VEKS_WINDOW_KERNELS_OF(X, w7, W7)                                                                       \
    VEKS_COSINE_KERNELS(X, w7, Hamming16s_W7, hamming, i16)                                                 \
    VEKS_COSINE_KERNELS(X, w7, Hamming16sc_W7, hamming, Vek16sc)                                            \
    VEKS_W7_FLOAT_COSINE_KERNELS(X, Hann, hann)                                                             \
    VEKS_W7_FLOAT_COSINE_KERNELS(X, Hamming, hamming)                                                       \
    X(w7, Blacman16s_q15sfs_W7, blackman, i16, scaled,                                                      \
      (i16* src_dst, i16* src_dst_last, float alpha, int len, float scale, double amplitude_cosine,         \
       double two_cosine, double two_stride_cosine),                                                        \
      (dst, dst_last, alpha, len, scale, amplitude_cosine, two_cosine, two_stride_cosine),                  \
      weigh_out_of_place(v, WindowShape::blackman, true, src_dst, src_dst_last, src_dst, src_dst_last, len, \
                         0, amplitude_cosine, two_cosine,                                                   \
                         two_stride_cosine, alpha, scale))

// Pastes the variant in front of the name, so the row for w7 and Hann16s_W7_2 declares
// w7_Hann16s_W7_2. The parameters arrive with their parentheses and are used as they are; the
// arguments and the body fall into the ellipsis and are dropped. Because a declaration and a call
// can both be made from one row, a change to the signature belongs in the row, next to its
// arguments.
#define VEKS_DECLARE_WINDOW_KERNEL(variant, name, kind, T, form, parameters, ...) void variant##_##name parameters;

// The same lists can be expanded again with another macro for X, so a routine or kernel is added
// by adding a row and not by writing a prototype here. Kernel rows leave only signatures behind,
// which is why WindowShape and weigh_in_place, named in their bodies, need not be declared at this
// point; the element types must be.
VEKS_WINDOWS(VEKS_DECLARE)
VEKS_WINDOW_KERNELS(VEKS_DECLARE_WINDOW_KERNEL)
