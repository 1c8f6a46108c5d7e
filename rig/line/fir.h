// FIR sums worked out four or eight outputs at a time, and several groups at once.
//
// Each output is the sum of its terms in their order, from zero, exactly as a plain loop adds them, so the results are
// the plain loop's to the bit; the lanes only work on neighbouring outputs side by side. Sums of many terms are long
// chains of dependent additions, so eight groups go together, which keeps the adder busy.
#pragma once

#include <span>

#include "rig/line/lanes.h"

namespace rig {

// One term of every output: `gain` times the input `offset` samples after the output's own first input.
struct FirTerm {
    int offset;
    float gain;
};

// out[i] = the sum over `terms`, in order, of gain * input[i + offset]. The last outputs are worked out four together,
// so `input` must hold three samples beyond the last that an output reaches. The lanes' width changes no result.
void fir_sums(std::span<const FirTerm> terms, const float* input, std::span<float> out,
              LaneWidth lanes = widest_lanes());

// What `fir_sums` reads beyond the last output's reach.
inline constexpr int fir_overreach = 3;

}  // namespace rig
