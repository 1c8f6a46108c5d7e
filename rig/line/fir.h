// FIR sums worked out four outputs at a time, and several fours at once.
//
// Each output is the sum of its terms in their order, from zero, exactly as a plain loop adds them, so the results are
// the plain loop's to the bit; the lanes only work on neighbouring outputs side by side. Sums of many terms are long
// chains of dependent additions, so eight groups of four go together, which keeps the adder busy.
#pragma once

#include <span>

namespace rig {

// One term of every output: `gain` times the input `offset` samples after the output's own first input.
struct FirTerm {
    int offset;
    float gain;
};

// out[i] = the sum over `terms`, in order, of gain * input[i + offset]. The last outputs are worked out four together,
// so `input` must hold three samples beyond the last that an output reaches.
void fir_sums(std::span<const FirTerm> terms, const float* input, std::span<float> out);

// What `fir_sums` reads beyond the last output's reach.
inline constexpr int fir_overreach = 3;

}  // namespace rig
