// The signal lattice is the points whose coordinates are both odd multiples of 128.
#include "modem/veks/filter/trellis.h"

#include <algorithm>
#include <bit>

#include "modem/common/fixed_point.h"
#include "modem/veks/core/element.h"

namespace veks {
namespace {

constexpr int lattice_step = 256;
constexpr int slots_per_half = 8;
constexpr u16 no_path = 0xFFFF;

constexpr int branch_count(int states) { return states == 16 ? 4 : states == 32 ? 8 : 16; }

// One coordinate of a received point, from the lattice line at or below it.
struct Coordinate {
    int offset;
    int line;

    explicit Coordinate(int x) : offset((x + lattice_step / 2) & (lattice_step - 1)), line(x - offset) {}

    int metric(int steps) const {
        const int distance = steps * lattice_step - offset;
        return distance * distance >> 4;
    }

    // The row or column of the 4 x 4 tile of labels, which starts at -384.
    int in_tile(int steps) const { return ((line + 3 * lattice_step / 2) / lattice_step + steps) & 3; }
};

// The corners of the cell are candidates 0 to 3. With eight subsets, each of the other four has two points around the
// cell; on a tie the second wins.
struct Rivals {
    u16 first, second;
    u16 labelled_by;
};

constexpr u16 corner_count = 4;
constexpr Rivals outer_subsets[] = {{4, 8, 4}, {5, 9, 5}, {6, 10, 6}, {7, 11, 11}};

Status nearest_of_each_subset(const Vek16sc* point, Vek16sc* reference, VekDvBranchPoint* slots, const u8* labels,
                              int states) {
    VEKS_TRY(check_pointers(point, reference, slots, labels));
    const Coordinate x(point->re), y(point->im);
    *reference = {k41::wrap16(x.line), k41::wrap16(y.line)};

    const auto measured = [&](u16 candidate) {
        const auto [right, up] = vek_dv_candidate_steps[candidate];
        return VekDvBranchPoint{static_cast<u16>(x.metric(right) + y.metric(up)), candidate};
    };
    const auto slot_of = [&](u16 candidate) -> VekDvBranchPoint& {
        const auto [right, up] = vek_dv_candidate_steps[candidate];
        return slots[labels[4 * y.in_tile(up) + x.in_tile(right)] % (states == 16 ? corner_count : slots_per_half)];
    };
    for (u16 corner = 0; corner < corner_count; ++corner) slot_of(corner) = measured(corner);
    if (states == 16) return Status::ok;
    for (const Rivals& rivals : outer_subsets) {
        const VekDvBranchPoint first = measured(rivals.first), second = measured(rivals.second);
        slot_of(rivals.labelled_by) = first.metric < second.metric ? first : second;
    }
    return Status::ok;
}

// The noise decides which is nearer, so the choice is made by a mask rather than a branch.
VekDv4DSymbol better(VekDv4DSymbol a, VekDv4DSymbol b) {
    const u32 take_b = 0u - static_cast<u32>(b.metric < a.metric);
    const auto first = std::bit_cast<u32>(a), second = std::bit_cast<u32>(b);
    return std::bit_cast<VekDv4DSymbol>(first ^ ((first ^ second) & take_b));
}

// A 4-D subset of the 16- or 64-state code is two pairs of 2-D subsets, half the number of subsets apart.
VekDv4DSymbol best_of_subset(const VekDvBranchPoint* slots, int subset, int subsets_2d) {
    const auto pair = [=](int a, int b) {
        const VekDvBranchPoint first = slots[a & (subsets_2d - 1)],
                               second = slots[slots_per_half + (b & (subsets_2d - 1))];
        return VekDv4DSymbol{static_cast<u8>(first.candidate), static_cast<u8>(second.candidate),
                             k41::sat16(first.metric + second.metric)};
    };
    const int a = subset >> 2, b = (subset + a) & 3;
    return better(pair(a, b), pair(a + subsets_2d / 2, b + subsets_2d / 2));
}

Status best_of_each_4d_subset(const VekDvBranchPoint* slots, VekDv4DSymbol* symbols, int states, int mask) {
    VEKS_TRY(check_pointers(slots, symbols));
    for (int m = 0; m < 2 * branch_count(states); ++m) {
        if (states == 32) {  // each of its subsets is two of the 64-state code's
            const int subset = (m ^ mask) + 2 * (m & 8);
            symbols[m] = better(best_of_subset(slots, subset ^ 8, 8), best_of_subset(slots, subset, 8));
        } else {
            symbols[m] = best_of_subset(slots, m ^ mask, states == 16 ? 4 : 8);
        }
    }
    return Status::ok;
}

// On equal sums the earlier state keeps the path. Which sum wins follows the noise, so a branch on it would be
// mispredicted about as often as not: both the metric and the path word are chosen by a mask instead, and stored
// whether they changed or not.
Status add_compare_select(const u16* metrics, const u8* next_state, u16* new_metrics, const VekDv4DSymbol* symbols,
                          VekDvPathWord* path_memory, int states, int present_index) {
    VEKS_TRY(check_pointers(metrics, next_state, new_metrics, symbols, path_memory));
    const int branches = branch_count(states);
    VekDvPathWord* const winners = path_memory + present_index;
    for (int state = 0; state < states; ++state) {
        const int metric = metrics[state];
        for (int branch = 0; branch < branches; ++branch) {
            const int next = *next_state++;
            const VekDv4DSymbol& symbol = symbols[2 * branch + (state & 1)];
            const u32 sum = static_cast<u32>(metric + symbol.metric), held = new_metrics[next];
            const u32 wins = 0u - static_cast<u32>(static_cast<int>(sum) < static_cast<int>(held));  // all ones or none
            new_metrics[next] = static_cast<u16>(held ^ ((held ^ sum) & wins));
            const auto word = std::bit_cast<u32>(VekDvPathWord{symbol.first, symbol.second, static_cast<u16>(state)});
            const auto kept = std::bit_cast<u32>(winners[next]);
            winners[next] = std::bit_cast<VekDvPathWord>(kept ^ ((kept ^ word) & wins));
        }
    }
    return Status::ok;
}

Status normalise_metrics(u16* new_metrics, u16* best_metric, u8* best_state, u16* metrics, int states) {
    VEKS_TRY(check_pointers(new_metrics, best_metric, best_state, metrics));
    states = std::max(states, 0);
    const u16* const best = std::min_element(new_metrics, new_metrics + states);
    const u16 least = states > 0 ? *best : no_path;
    for (int state = 0; state < states; ++state) metrics[state] = new_metrics[state] - least;
    std::fill_n(new_metrics, states, no_path);
    *best_metric = least;
    *best_state = static_cast<u8>(best - new_metrics);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_TRELLIS(VEKS_DEFINE)
