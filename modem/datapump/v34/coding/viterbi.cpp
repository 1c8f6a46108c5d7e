#include "modem/datapump/v34/coding/viterbi.h"

#include <algorithm>
#include <bit>

#include "modem/datapump/v34/coding/constellation.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int subsets_2d = 8;
constexpr u16 unreached = 0xFFFF;
constexpr u16 unlikely = 0x8000;

PackedCplx16 candidate_point(PackedCplx16 base, int candidate) {
    const Vek16sc steps = vek_dv_candidate_steps[candidate];
    return base + in_signal_units({2 * steps.re, 2 * steps.im});
}

// Keeps the metrics small by counting them from the best, the first of the least. The search keeps the least sum
// itself, chosen by a mask, rather than a pointer to it, from which each step would have to load it again.
void _vcpUpdatePathMetrics(V34ViterbiState& viterbi, const u16* sums) {
    u32 least = sums[0], best = 0;
    for (int state = 1; state < viterbi.states; ++state) {
        const u32 sum = sums[state], lower = 0u - static_cast<u32>(sum < least);
        least ^= (least ^ sum) & lower;
        best ^= (best ^ static_cast<u32>(state)) & lower;
    }
    viterbi.best_state = static_cast<int>(best);
    for (int state = 0; state < viterbi.states; ++state)
        viterbi.metrics[state] = std::min(static_cast<u16>(sums[state] - least), unlikely);
}

// Each state takes the best of the branches into it, the earliest on equal sums. Gathered state by state, the best so
// far stays in registers and is chosen by a mask; added branch by branch into the states they reach, as the library
// does, each would wait on the store of the one before to the same metric, and a branch on which sum wins, which
// follows the noise, would be mispredicted about as often as not. Either way the earliest branch wins a tie.
template <int states>
void keep_best_branches(const V34ViterbiState& viterbi, const VekDv4DSymbol* symbols, u16* sums,
                        VekDvPathWord* winners) {
    constexpr int branches = states / 4;
    for (int state = 0; state < states; ++state) {
        u32 held = sums[state];
        auto word = std::bit_cast<u32>(winners[state]);
        for (int k = 0; k < branches; ++k) {
            const auto [from, entry] = viterbi.branches_into[state * branches + k];
            const VekDv4DSymbol& symbol = symbols[entry];
            const auto sum = static_cast<u32>(viterbi.metrics[from] + symbol.metric);
            const u32 wins = 0u - static_cast<u32>(static_cast<int>(sum) < static_cast<int>(held));
            held = static_cast<u16>(held ^ ((held ^ sum) & wins));
            word ^=
                (std::bit_cast<u32>(VekDvPathWord{symbol.first, symbol.second, static_cast<u16>(from)}) ^ word) & wins;
        }
        sums[state] = static_cast<u16>(held);
        winners[state] = std::bit_cast<VekDvPathWord>(word);
    }
}

}  // namespace

void _vcpInitViterbiDecoder(V34ViterbiState& viterbi, int states) {
    viterbi.states = states;
    viterbi.step = viterbi.filled = viterbi.best_state = 0;
    viterbi.metrics.fill(unlikely);
    viterbi.metrics[0] = 0;
    viterbi.paths.fill({});

    const int branches = states / 4;
    for (int state = 0; state < states; ++state) {
        for (int branch = 0; branch < branches; ++branch) {
            const int subset = states == 32 ? branch + 2 * (branch & 4) : branch;  // that code reads Y4, and not Y3
            viterbi.next_state[state * branches + branch] = static_cast<u8>(_vcpGetEncoderPoint(states, state, subset));
        }
    }
    std::array<int, V34ViterbiState::max_states> found{};
    for (int place = 0; place < states * branches; ++place) {
        const int next = viterbi.next_state[place];
        const int from = place / branches, branch = place % branches;
        viterbi.branches_into[next * branches + found[next]++] = {static_cast<u8>(from),
                                                                  static_cast<u8>(2 * branch + (from & 1))};
    }
}

SymbolPair _vcpDeepTraceBack(const V34ViterbiState& viterbi, int depth) {
    int step = viterbi.step;
    VekDvPathWord word = viterbi.paths[step * viterbi.states + viterbi.best_state];
    while (depth-- > 0) {
        step = (step - 1) & (viterbi.states - 1);
        word = viterbi.paths[step * viterbi.states + word.old_state];
    }
    const SymbolPair& base = viterbi.base_points[step];
    return {candidate_point(base[0], word.first), candidate_point(base[1], word.second)};
}

ViterbiDecisions _vcpGetViterbiData(const SymbolPair& received, int sync_bit, V34ViterbiState& viterbi) {
    const int states = viterbi.states;
    ViterbiDecisions decisions{};
    if (viterbi.filled == states)
        decisions.delayed = _vcpDeepTraceBack(viterbi, states - 1);
    else
        ++viterbi.filled;
    viterbi.step = (viterbi.step + 1) & (states - 1);

    VekDvBranchPoint nearest[2 * subsets_2d]{};
    for (int half = 0; half < 2; ++half)
        veksGetVarPointDV_16sc(&received[half], &viterbi.base_points[viterbi.step][half], &nearest[half * subsets_2d],
                               POINTLABEL.data(), states);

    // An inverted redundant bit exchanges each 4D subset with its neighbour.
    VekDv4DSymbol branches[V34ViterbiState::max_states / 2];
    veksBuildSymblTableDV4D_16sc(nearest, branches, states, sync_bit);

    u16 sums[V34ViterbiState::max_states];
    std::fill_n(sums, states, unreached);
    VekDvPathWord* const winners = &viterbi.paths[viterbi.step * states];
    // With the number of branches known, each state's loop is unrolled and the states' chains overlap.
    switch (states) {
    case 16: keep_best_branches<16>(viterbi, branches, sums, winners); break;
    case 32: keep_best_branches<32>(viterbi, branches, sums, winners); break;
    default: keep_best_branches<64>(viterbi, branches, sums, winners); break;
    }
    _vcpUpdatePathMetrics(viterbi, sums);

    decisions.current = _vcpDeepTraceBack(viterbi, 0);
    return decisions;
}

}  // namespace k41::pump
