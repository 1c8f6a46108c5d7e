#include "rig/line/fir.h"

#include <algorithm>
#include <array>

#include "rig/line/lanes.h"

namespace rig {
namespace {

// Sums `groups` fours of outputs, from `out`.
template <int groups>
void sum_groups(std::span<const FirTerm> terms, const float* input, float* out) {
    Lanes sums[groups] = {};
    for (const FirTerm& term : terms) {
        const float* from = input + term.offset;
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g) sums[g] += term.gain * lanes_at(from + g * lane_count);
    }
    for (int g = 0; g < groups; ++g) store_lanes(out + g * lane_count, sums[g]);
}

}  // namespace

void fir_sums(std::span<const FirTerm> terms, const float* input, std::span<float> out) {
    constexpr int wide = 8;
    std::size_t i = 0;
    for (; i + wide * lane_count <= out.size(); i += wide * lane_count) sum_groups<wide>(terms, input + i, &out[i]);
    for (; i + lane_count <= out.size(); i += lane_count) sum_groups<1>(terms, input + i, &out[i]);
    if (i < out.size()) {
        std::array<float, lane_count> last;
        sum_groups<1>(terms, input + i, last.data());
        std::copy_n(last.begin(), out.size() - i, out.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace rig
