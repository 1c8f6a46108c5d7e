// The trellis decoder for the three 4D codes of V.34. The library finds each step's nearest points and branch metrics;
// here are the trellis, the choice of the best branch into each state, the path memory, which is as deep as the code
// has states, and the trace-back.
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
    // For each state, the branches into it, in the order of the states they leave; every state of the three codes has
    // as many branches in as out.
    struct BranchInto {
        u8 from;    // the state it leaves
        u8 symbol;  // its entry in the step's table of 4D symbols
    };
    std::array<BranchInto, max_states * max_states / 4> branches_into;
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
