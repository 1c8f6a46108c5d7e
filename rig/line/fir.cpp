#include "rig/line/fir.h"

#include <algorithm>
#include <array>

namespace rig {
namespace {

constexpr int groups_at_once = 8;

// Sums `groups` lanes' worth of outputs, from `out`. A template argument loses the lanes' alignment of 4, so they are
// copied in and out, which compiles to loads and stores from any address.
template <class Vector, int groups>
[[gnu::always_inline]] inline void sum_groups(std::span<const FirTerm> terms, const float* input, float* out) {
    constexpr int width = sizeof(Vector) / sizeof(float);
    Vector sums[groups] = {};
    for (const FirTerm& term : terms) {
        const float* from = input + term.offset;
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g) {
            Vector samples;
            __builtin_memcpy(&samples, from + g * width, sizeof samples);
            sums[g] += term.gain * samples;
        }
    }
    __builtin_memcpy(out, sums, sizeof sums);
}

// The outputs from `i` on that whole groups of `Vector` cover; gives where they end.
template <class Vector>
[[gnu::always_inline]] inline std::size_t sum_whole_groups(std::span<const FirTerm> terms, const float* input,
                                                           std::span<float> out, std::size_t i) {
    constexpr std::size_t width = sizeof(Vector) / sizeof(float);
    for (; i + groups_at_once * width <= out.size(); i += groups_at_once * width)
        sum_groups<Vector, groups_at_once>(terms, input + i, &out[i]);
    for (; i + width <= out.size(); i += width) sum_groups<Vector, 1>(terms, input + i, &out[i]);
    return i;
}

[[gnu::target("avx2")]] std::size_t sum_wide_groups(std::span<const FirTerm> terms, const float* input,
                                                    std::span<float> out) {
    return sum_whole_groups<WideLanes>(terms, input, out, 0);
}

}  // namespace

void fir_sums(std::span<const FirTerm> terms, const float* input, std::span<float> out, LaneWidth lanes) {
    std::size_t i = lanes == LaneWidth::eight ? sum_wide_groups(terms, input, out) : 0;
    i = sum_whole_groups<Lanes>(terms, input, out, i);
    if (i < out.size()) {
        std::array<float, lane_count> last;
        sum_groups<Lanes, 1>(terms, input + i, last.data());
        std::copy_n(last.begin(), out.size() - i, out.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace rig
