// Adaptive FIR filters with least-mean-squares adaptation: the equalisers and the echo cancellers. See veks.h.
#pragma once

#include "modem/veks/core/variant.h"

// clang-format off
#define VEKS_LMS(X, tag, Sample, Tap)                                                                                  \
    X(veksFIRLMSMRInitAlloc##tag,                                                                                      \
      (VekFirLmsMrState** state, const Tap* taps, int taps_len, const Sample* line, int index, int up_factor,          \
       int adaptation_delay, int mu),                                                                                  \
      init_alloc(state, taps, taps_len, line, index, up_factor, adaptation_delay, mu))                                 \
    X(veksFIRLMSMRFree##tag, (VekFirLmsMrState* state), release(state))                                                \
    X(veksFIRLMSMRSetTaps##tag, (VekFirLmsMrState* state, const Tap* taps), set_taps(state, taps))                     \
    X(veksFIRLMSMRGetTaps##tag, (const VekFirLmsMrState* state, Tap* taps), get_taps(state, taps))                     \
    X(veksFIRLMSMRGetTapsPointer##tag, (VekFirLmsMrState* state, Tap** taps), get_taps_pointer(state, taps))           \
    X(veksFIRLMSMRSetDlyLine##tag, (VekFirLmsMrState* state, const Sample* line, int index),                           \
      set_delay_line(state, line, index))                                                                              \
    X(veksFIRLMSMRGetDlyLine##tag, (const VekFirLmsMrState* state, Sample* line, int* index),                          \
      get_delay_line(state, line, index))                                                                              \
    X(veksFIRLMSMRGetDlyVal##tag, (const VekFirLmsMrState* state, Sample* sample, int index),                          \
      get_sample(state, sample, index))                                                                                \
    X(veksFIRLMSMRSetMu##tag, (VekFirLmsMrState* state, int mu), set_mu<Sample>(state, mu))                            \
    X(veksFIRLMSMRPutVal##tag, (Sample sample, VekFirLmsMrState* state), put(sample, state))                           \
    X(veksFIRLMSMROne##tag, (Tap* dst, const VekFirLmsMrState* state), filter(dst, state))                             \
    X(veksFIRLMSMROneVal##tag, (Sample sample, Tap* dst, VekFirLmsMrState* state), put_and_filter(sample, dst, state)) \
    X(veksFIRLMSMRUpdateTaps##tag, (Tap error, VekFirLmsMrState* state), adapt(error, state))

// Expands the list once for real filters (16-bit samples, 32-bit taps) and once for complex ones.
// The tag is pasted onto each name, so the first pair yields veksFIRLMSMROne32s_16s and the second
// veksFIRLMSMROne32sc_16sc. Sample and Tap must be both real or both complex: put checks the
// state's kind through Sample and filter through Tap, and output reads the line as Tap's 16-bit
// counterpart. The argument types select the template instance in each call, except in set_mu,
// whose int says nothing of the kind and which therefore names Sample.
#define VEKS_LMS_FILTERS(X) VEKS_LMS(X, 32s_16s, i16, i32) VEKS_LMS(X, 32sc_16sc, Vek16sc, Vek32sc)

// lms.cpp expands the same list with VEKS_DEFINE, so a changed signature or a new entry reaches
// declaration and definition together. The calls in the entries name functions from that file's
// unnamed namespace, so they can be resolved only there.
VEKS_LMS_FILTERS(VEKS_DECLARE)
