// The trellis decoder for the three 4D codes of V.34. The library does each step's arithmetic; here are the trellis,
// the path memory, which is as deep as the code has states, and the trace-back.
#pragma once

#include <array>
#include <optional>

#include "modem/datapump/v34/arithmetic.h"

namespace k41::pump {

// A 4D symbol, in signal units.
using SymbolPair = std::array<PackedCplx16, 2>;

struct V34ViterbiState {
    static constexpr int max_states = 64;

    int states;
    int step;    // the newest row of the path memory
    int filled;  // rows in use
    int best_state;
    std::array<u16, max_states> metrics;
    std::array<u8, max_states * max_states / 4> next_state;
    std::array<SymbolPair, max_states> base_points;
    std::array<VekDvPathWord, max_states * max_states> paths;
};

struct ViterbiDecisions {
    SymbolPair current;                 // the best guess at the symbol just given: for the adaptive loops
    std::optional<SymbolPair> delayed;  // the final word on the symbol given `states` calls ago
};

void _vcpInitViterbiDecoder(V34ViterbiState& viterbi, int states);
ViterbiDecisions _vcpGetViterbiData(const SymbolPair& received, int sync_bit, V34ViterbiState& viterbi);

// The best path's symbol, `depth` steps back.
SymbolPair _vcpDeepTraceBack(const V34ViterbiState& viterbi, int depth);

}  // namespace k41::pump
