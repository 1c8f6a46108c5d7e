// FIR filters on 16-bit samples, real and complex, single-rate and multi-rate, from integer or float taps.
//
// A multi-rate filter puts each sample at `up_phase` among up - 1 zeros, filters, and keeps every down-th result from
// `down_phase` on. Its block calls count iterations, each of which takes `down` samples and gives `up`.
#pragma once

#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_FIR_RATES int up, int up_phase, int down, int down_phase

// The integer and float forms differ by the exponent that integer taps come with: an argument, or nothing.
#define VEKS_FIR_TAPS(X, tag, Sample, Tap, exponent, ...)                                                             \
    X(veksFIRGetStateSize##tag, (int taps_len, int* size), state_size<Sample, Tap>(v, {taps_len}, size))              \
    X(veksFIRInit##tag,                                                                                               \
      (VekFirState** state, const Tap* taps, int taps_len __VA_OPT__(, __VA_ARGS__), const Sample* line, u8* buffer), \
      init(v, state, {taps_len}, taps, exponent, line, buffer))                                                       \
    X(veksFIRInitAlloc##tag,                                                                                          \
      (VekFirState** state, const Tap* taps, int taps_len __VA_OPT__(, __VA_ARGS__), const Sample* line),             \
      init_alloc(v, state, {taps_len}, taps, exponent, line))                                                         \
    X(veksFIRMRGetStateSize##tag, (int taps_len, int up, int down, int* size),                                        \
      state_size<Sample, Tap>(v, {taps_len, true, up, 0, down, 0}, size))                                             \
    X(veksFIRMRInit##tag,                                                                                             \
      (VekFirState** state, const Tap* taps, int taps_len __VA_OPT__(, __VA_ARGS__), VEKS_FIR_RATES,                  \
       const Sample* line, u8* buffer),                                                                               \
      init(v, state, {taps_len, true, up, up_phase, down, down_phase}, taps, exponent, line, buffer))                 \
    X(veksFIRMRInitAlloc##tag,                                                                                        \
      (VekFirState** state, const Tap* taps, int taps_len __VA_OPT__(, __VA_ARGS__), VEKS_FIR_RATES,                  \
       const Sample* line),                                                                                           \
      init_alloc(v, state, {taps_len, true, up, up_phase, down, down_phase}, taps, exponent, line))                   \
    X(veksFIRSetTaps##tag, (const Tap* taps, VekFirState* state __VA_OPT__(, __VA_ARGS__)),                           \
      set_taps<Sample>(v, state, taps, exponent))

// Expands the tap list twice. The integer form hands the caller's taps_exponent on; the float form
// passes 0 and leaves the variadic part empty, so __VA_OPT__ drops both the parameter and its
// comma. Tag and float_tag are pasted before the inner macro runs, which gives names such as
// veksFIRInit32s_16s32f. The getters return what is stored, not what was given: a largest integer
// tap of 65536 with exponent 0 is shifted right twice to 16384, and comes back as 16384 with
// exponent 2, or as 65536.0 through the float getter. Freeing a state built in a caller's buffer
// releases nothing.
#define VEKS_FIR_STATE(X, tag, float_tag, Sample, Tap, FloatTap)                                                 \
    VEKS_FIR_TAPS(X, tag, Sample, Tap, taps_exponent, int taps_exponent)                                         \
    VEKS_FIR_TAPS(X, tag##float_tag, Sample, FloatTap, 0)                                                        \
    X(veksFIRGetTaps##tag, (const VekFirState* state, Tap* taps, int* taps_exponent),                            \
      get_taps<Sample>(state, taps, taps_exponent))                                                              \
    X(veksFIRGetTaps##tag##float_tag, (const VekFirState* state, FloatTap* taps), get_taps<Sample>(state, taps)) \
    X(veksFIRGetDlyLine##tag, (const VekFirState* state, Sample* line), get_delay_line(state, line))             \
    X(veksFIRSetDlyLine##tag, (VekFirState* state, const Sample* line), set_delay_line(state, line))             \
    X(veksFIRFree##tag, (VekFirState* state), release<Sample>(state))

// Sample is the type that the state's kind is checked against, so setting taps, reading them,
// using the delay line or freeing with the other sample type's routine returns an error. The tap
// type isn't part of that check: a state built from integer taps may later be given float ones,
// and the reverse. Float taps are scaled to 16-bit integers with a shared exponent; a single-rate
// filter whose largest tap is 0.5 stores it as 16384 with exponent -15.
#define VEKS_FIR_STATES(X)                           \
    VEKS_FIR_STATE(X, 32s_16s, 32f, i16, i32, float) \
    VEKS_FIR_STATE(X, 32sc_16sc, 32fc, Vek16sc, Vek32sc, Vek32fc)

// For a multi-rate state len is neither the input nor the output length: with up 3, down 2 and len
// 4, a block call reads 8 samples and writes 12. The in-place form therefore needs a buffer for
// the larger of the two counts, here 12. The state comes from one of the init routines and carries
// the history from call to call, so consecutive blocks of a signal must go through it in order.
#define VEKS_FIR_FILTER(X, tag, Sample)                                                                     \
    X(veksFIR##tag##_Sfs, (const Sample* src, Sample* dst, int len, VekFirState* state, VekScaleFactor sf), \
      filter_block(v, src, dst, len, state, sf))                                                            \
    X(veksFIR##tag##_ISfs, (Sample* src_dst, int len, VekFirState* state, VekScaleFactor sf),               \
      filter_in_place(v, src_dst, len, state, sf))                                                          \
    X(veksFIROne##tag##_Sfs, (Sample sample, Sample* dst, VekFirState* state, VekScaleFactor sf),           \
      filter_one(v, sample, dst, state, sf))

// One set per sample type is enough, with no float form, because float taps are already integers
// with an exponent by the time the state is built.
#define VEKS_FIR_FILTERS(X) VEKS_FIR_FILTER(X, 32s_16s, i16) VEKS_FIR_FILTER(X, 32sc_16sc, Vek16sc)

// The kernels, which the routines run once they have checked their arguments and the state's kind. Their names differ
// by variant: {slot, px and m6, a6, w7}. A block kernel takes a count of iterations.
#define VEKS_FIR_BLOCK_PARAMETERS(Sample) \
    (VekFirState * state, const Sample* src, Sample* dst, int iterations, VekScaleFactor sf)
// The parentheses keep the whole list a single macro argument despite its commas, and let the same
// text serve in a declaration and in a function pointer type. Results overwrite the input, so
// src_dst must hold iterations times the larger of up and down.
#define VEKS_FIR_IN_PLACE_PARAMETERS(Sample) (VekFirState * state, Sample* src_dst, int iterations, VekScaleFactor sf)
// The sample comes by value and there is no count, so one call takes one sample into the history.
#define VEKS_FIR_ONE_PARAMETERS(Sample) (VekFirState * state, Sample sample, Sample* dst, VekScaleFactor sf)

// Each row gives the slot, the three names, the parameters and the body, where v must be supplied
// by the macro that defines the kernels. The w7 names of single_rate_16s and one_16s must stay
// different from the own names that the packed list also gives to w7, or one function would be
// defined twice.
#define VEKS_FIR_KERNELS(K)                                                                                 \
    K(single_rate_16s, veksFIRSR32s_16s_Sfs, ownFIRSR32s_16s_Sfs, rqvFIRSR32s_16s_Sfs,                      \
      VEKS_FIR_BLOCK_PARAMETERS(i16), run_single_rate<v>(*state, src, dst, iterations, sf))                 \
    K(single_rate_16sc, veksFIRSR32sc_16sc_Sfs, ownFIRSR32sc_16sc_Sfs, ownFIRSR32sc_16sc_Sfs,               \
      VEKS_FIR_BLOCK_PARAMETERS(Vek16sc), run_single_rate<v>(*state, src, dst, iterations, sf))             \
    K(multi_rate_16s, veksFIRMR32s_16s_Sfs, ownFIRMR32s_16s_Sfs, ownFIRMR32s_16s_Sfs,                       \
      VEKS_FIR_BLOCK_PARAMETERS(i16), run_multi_rate<v>(*state, src, dst, iterations, sf))                  \
    K(multi_rate_16sc, veksFIRMR32sc_16sc_Sfs, ownFIRMR32sc_16sc_Sfs, ownFIRMR32sc_16sc_Sfs,                \
      VEKS_FIR_BLOCK_PARAMETERS(Vek16sc), run_multi_rate<v>(*state, src, dst, iterations, sf))              \
    K(single_rate_16s_in_place, veksFIRSR32s_16s_ISfs, veksFIRSR32s_16s_ISfs, veksFIRSR32s_16s_ISfs,        \
      VEKS_FIR_IN_PLACE_PARAMETERS(i16), run_single_rate_in_place<v>(*state, src_dst, iterations, sf))      \
    K(single_rate_16sc_in_place, veksFIRSR32sc_16sc_ISfs, veksFIRSR32sc_16sc_ISfs, veksFIRSR32sc_16sc_ISfs, \
      VEKS_FIR_IN_PLACE_PARAMETERS(Vek16sc), run_single_rate_in_place<v>(*state, src_dst, iterations, sf))  \
    K(multi_rate_16s_in_place, veksFIRMR32s_16s_ISfs, veksFIRMR32s_16s_ISfs, veksFIRMR32s_16s_ISfs,         \
      VEKS_FIR_IN_PLACE_PARAMETERS(i16), run_multi_rate_in_place<v>(*state, src_dst, iterations, sf))       \
    K(multi_rate_16sc_in_place, veksFIRMR32sc_16sc_ISfs, veksFIRMR32sc_16sc_ISfs, veksFIRMR32sc_16sc_ISfs,  \
      VEKS_FIR_IN_PLACE_PARAMETERS(Vek16sc), run_multi_rate_in_place<v>(*state, src_dst, iterations, sf))   \
    K(one_16s, veksFIRSROne32s_16s_Sfs, ownFIRSROne32s_16s_Sfs, rqvFIRSROne32s_16s_Sfs,                     \
      VEKS_FIR_ONE_PARAMETERS(i16), run_one<v>(*state, sample, dst, sf))

// Kernels of one or two variants: the complex one-sample filter of a6 and w7, and w7's copies of a6's real kernels,
// which nothing calls and which read a6's arrangement of the taps.
#define VEKS_FIR_PACKED_KERNELS(X)                                                                                  \
    X(a6, VekStatusCode, ownFIRSROne32sc_16sc_Sfs, VEKS_FIR_ONE_PARAMETERS(Vek16sc),                                \
      run_one<v>(*state, sample, dst, sf))                                                                          \
    X(w7, VekStatusCode, ownFIRSROne32s_16s_Sfs, VEKS_FIR_ONE_PARAMETERS(i16),                                      \
      run_one<Variant::a6>(*state, sample, dst, sf))                                                                \
    X(w7, VekStatusCode, ownFIRSR32s_16s_Sfs, VEKS_FIR_BLOCK_PARAMETERS(i16),                                       \
      run_single_rate<Variant::a6>(*state, src, dst, iterations, sf))

// Must be expanded at global scope, since it declares four functions there and then opens
// veks::kernels for the table. The table is filled by position, so the order px, m6, a6, w7
// matters. The body falls into the unused variadic part. A state must be run by the variant that
// arranged its taps: for 5 real single-rate taps, w7 stores four rows of 16 with the taps after 1,
// 2, 3 and 4 zeros, while the others store one plain copy.
#define VEKS_DECLARE_FIR_KERNEL(slot, px_m6_name, a6_name, w7_name, parameters, ...)                     \
    VekStatusCode px_##px_m6_name parameters;                                                            \
    VekStatusCode m6_##px_m6_name parameters;                                                            \
    VekStatusCode a6_##a6_name parameters;                                                               \
    VekStatusCode w7_##w7_name parameters;                                                               \
    namespace veks::kernels {                                                                            \
    inline constexpr PerVariant<VekStatusCode(*) parameters> slot = {&px_##px_m6_name, &m6_##px_m6_name, \
                                                                     &a6_##a6_name, &w7_##w7_name};      \
    }

// The packed kernels get plain declarations and no table slot, as they lack a counterpart in every
// variant. The same state list is expanded with VEKS_DEFINE where the state is built, so a changed
// signature reaches declaration and definition together.
VEKS_FIR_STATES(VEKS_DECLARE)
VEKS_FIR_FILTERS(VEKS_DECLARE)
VEKS_FIR_KERNELS(VEKS_DECLARE_FIR_KERNEL)
VEKS_FIR_PACKED_KERNELS(VEKS_DECLARE_KERNEL)
