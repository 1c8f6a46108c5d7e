// The steps of a Viterbi decoder for the four-dimensional trellis codes of ITU-T V.34 (9.6.3). See veks.h.
#pragma once

#include "modem/veks/core/variant.h"

// UpdatePathMetrics closes a step: it finds the best state, writes the metrics relative to its own, and fills
// new_metrics with 0xFFFF for the next.
// clang-format off
#define VEKS_TRELLIS(X)                                                                                             \
    X(veksGetVarPointDV_16sc,                                                                                       \
      (const Vek16sc* point, Vek16sc* reference, VekDvBranchPoint* slots, const u8* labels, int states),            \
      nearest_of_each_subset(point, reference, slots, labels, states))                                              \
    X(veksBuildSymblTableDV4D_16sc, (const VekDvBranchPoint* slots, VekDv4DSymbol* symbols, int states, int mask),  \
      best_of_each_4d_subset(slots, symbols, states, mask))                                                         \
    X(veksCalcStatesDV_16sc,                                                                                        \
      (const u16* metrics, const u8* next_state, u16* new_metrics, const VekDv4DSymbol* symbols,                    \
       VekDvPathWord* path_memory, int states, int present_index),                                                  \
      add_compare_select(metrics, next_state, new_metrics, symbols, path_memory, states, present_index))            \
    X(veksUpdatePathMetricsDV_16u, (u16* new_metrics, u16* best_metric, u8* best_state, u16* metrics, int states),  \
      normalise_metrics(new_metrics, best_metric, best_state, metrics, states))

VEKS_TRELLIS(VEKS_DECLARE)
