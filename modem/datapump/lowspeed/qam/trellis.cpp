// The constellations are built from two subsets each, the other six being their rotations; the slicer's region
// tables and the decoder's view of the trellis are derived from those and from the encoder at compile time.
#include "modem/datapump/lowspeed/qam/trellis.h"

#include <bit>

#include "modem/veks/core/packed.h"

namespace k41::pump {
namespace {

// The next state, by state and Y2 Y1. A branch's Y0 is bit 0 of the state that it leaves.
constexpr u8 stateTbl[trellis_states][4] = {{0, 2, 3, 1}, {4, 7, 5, 6}, {1, 3, 2, 0}, {7, 4, 6, 5},
                                            {2, 0, 1, 3}, {6, 5, 7, 4}, {3, 1, 0, 2}, {5, 6, 4, 7}};

// The previous state, by state and Y2 Y1.
constexpr auto stateTransitions = [] {
    std::array<std::array<u8, 4>, trellis_states> previous{};
    for (u8 state = 0; state < trellis_states; ++state)
        for (int y = 0; y < 4; ++y) previous[stateTbl[state][y]][y] = state;
    return previous;
}();

constexpr int subset_of(int from_state, int y) { return y << 1 | (from_state & 1); }
constexpr int y_of(int index) { return index >> 1 & 3; }

// Subsets 0 and 1 in the order of Q3 ... Q6 (V.32bis figures 2-1 to 2-4).
struct SeedPoints {
    Iq even, odd;
};
// clang-format off
constexpr SeedPoints seeds_16[] = {{{ 6, -6}, {-2,  6}}, {{-2,  2}, { 6, -2}}};
constexpr SeedPoints seeds_32[] = {{{-8,  2}, {-6, -4}}, {{ 0,  2}, {-6,  4}}, {{ 0, -6}, { 2, -4}}, {{ 8,  2}, { 2,  4}}};
constexpr SeedPoints seeds_64[] = {
    {{ 7,  1}, {-5, -1}}, {{ 3, -3}, {-1,  3}}, {{ 7, -7}, {-5,  7}}, {{-1, -7}, { 3,  7}},
    {{ 3,  5}, {-1, -5}}, {{-1,  1}, { 3, -1}}, {{-5,  5}, { 7, -5}}, {{-5, -3}, { 7,  3}},
};
constexpr SeedPoints seeds_128[] = {
    {{-8, -3}, { 9,  2}}, {{-8,  1}, { 9, -2}}, {{-4, -3}, { 5,  2}}, {{-4,  1}, { 5, -2}},
    {{ 4, -3}, {-3,  2}}, {{ 4,  1}, {-3, -2}}, {{ 0, -3}, { 1,  2}}, {{ 0,  1}, { 1, -2}},
    {{ 8, -3}, {-7,  2}}, {{ 8,  1}, {-7, -2}}, {{-4, -7}, { 5,  6}}, {{-4,  5}, { 5, -6}},
    {{ 4, -7}, {-3,  6}}, {{ 4,  5}, {-3, -6}}, {{ 0, -7}, { 1,  6}}, {{ 0,  5}, { 1, -6}},
};
// clang-format on

// The plane is cut into 16 x 16 cells whose edges follow the subsets' own decision boundaries: upright cells one
// unit wide, or, where the subsets stand at 45 degrees, cells two units wide in i + q and q - i.
constexpr int cells_per_side = 16;

// A cell's candidates: for each subset, its point nearest to the cell, and that point as a 16-bit pair, so that one
// subtraction and one multiply-add give four subsets' squared distances at once.
struct Candidates {
    std::array<i16, 2 * trellis_subsets> points{};  // i, q for each subset
    std::array<u8, trellis_subsets> index{};
};

struct Constellation {
    std::array<Iq, 128> points{};
    bool diagonal = false;
    std::array<Candidates, cells_per_side * cells_per_side> regions{};

    constexpr Constellation(std::span<const SeedPoints> seeds, bool diagonal_cells) : diagonal(diagonal_cells) {
        int count = 0;
        for (const auto& [even, odd] : seeds)
            for (const Iq point : {even, odd, quarter_turns(odd, 3), quarter_turns(even, 3), -even, -odd,
                                   quarter_turns(odd, 1), quarter_turns(even, 1)})
                points[count++] = point * trellis_unit;

        for (int cell = 0; cell < cells_per_side * cells_per_side; ++cell)
            for (int subset = 0; subset < trellis_subsets; ++subset) {
                const int index =
                    static_cast<int>(nearest_member(subset, count, centre_of(cell))) * trellis_subsets + subset;
                regions[cell].index[subset] = static_cast<u8>(index);
                regions[cell].points[2 * subset] = static_cast<i16>(points[index].i);
                regions[cell].points[2 * subset + 1] = static_cast<i16>(points[index].q);
            }
    }

    constexpr int cell_of(Iq p) const {
        if (diagonal) p = Iq{p.i + p.q, p.q - p.i} >> 1;
        const auto column = [](i32 x) { return std::clamp((x >> 10) + cells_per_side / 2, 0, cells_per_side - 1); };
        return column(p.i) * cells_per_side + column(p.q);
    }

    constexpr Iq centre_of(int cell) const {
        const auto middle = [](int column) { return (2 * column + 1 - cells_per_side) * trellis_unit / 2; };
        const Iq p{middle(cell / cells_per_side), middle(cell % cells_per_side)};
        return diagonal ? Iq{p.i - p.q, p.i + p.q} : p;
    }

    constexpr u32 nearest_member(int subset, int count, Iq to) const {
        int best = subset;
        for (int index = subset; index < count; index += trellis_subsets)
            if (power(points[index] - to) < power(points[best] - to)) best = index;
        return best / trellis_subsets;
    }
};

constexpr Constellation xyTbl16{seeds_16, true};
constexpr Constellation xyTbl32{seeds_32, false};
constexpr Constellation xyTbl64{seeds_64, true};
constexpr Constellation xyTbl128{seeds_128, false};

const Constellation& constellation(int bits_per_symbol) {
    static constexpr const Constellation* by_bits[] = {&xyTbl16, &xyTbl32, &xyTbl64, &xyTbl128};
    return *by_bits[bits_per_symbol - 3];
}

// Beyond this a point is plainly no signal, and its distances could overflow the path metrics.
constexpr i32 slicer_range = 11 * trellis_unit;

}  // namespace

Iq trellis_point(int bits_per_symbol, int index) { return constellation(bits_per_symbol).points[index]; }

// The clipped point and every candidate fit 16 bits, and so do their differences: the squared distances, under
// 2 x 2^30, are exact in the multiply-add's 32 bits.
constexpr i32 largest_coordinate = [] {
    i32 largest = 0;
    for (const Constellation* set : {&xyTbl16, &xyTbl32, &xyTbl64, &xyTbl128})
        for (const Iq point : set->points) largest = std::max({largest, std::abs(point.i), std::abs(point.q)});
    return largest;
}();
static_assert(slicer_range + largest_coordinate < 0x8000);

SubsetDecisions slice_subsets(int bits_per_symbol, Iq received) {
    using namespace veks;
    const Constellation& set = constellation(bits_per_symbol);
    const Iq point = clipped(received, slicer_range);
    const Candidates& candidates = set.regions[set.cell_of(point)];
    const Register pair =
        as<Register>(I32x4{} + static_cast<i32>(static_cast<u16>(point.i) | static_cast<u32>(point.q) << 16));
    const auto distances = [&](int first) {
        const Register error = _mm_sub_epi16(load_register(&candidates.points[2 * first]), pair);
        return multiply_add(error, error);
    };
    SubsetDecisions decisions;
    decisions.index = candidates.index;
    store_register(&decisions.distance[0], as<Register>(distances(0)));
    store_register(&decisions.distance[4], as<Register>(distances(4)));
    return decisions;
}

int SubsetDecisions::nearest() const { return index[std::ranges::min_element(distance) - distance.begin()]; }

int TrellisEncoder::encode(u32 bits) {
    quadrant_ = (quadrant_ + bits) & 3;
    const int index = (bits >> 2) * trellis_subsets + subset_of(state_, quadrant_);
    state_ = stateTbl[state_][quadrant_];
    return index;
}

u32 TrellisUnmapper::data_bits(int index) {
    const u32 turn = (y_of(index) - quadrant_) & 3;
    quadrant_ = static_cast<u8>(y_of(index));
    return index / trellis_subsets << 2 | turn;
}

// A candidate carries its branch in its two lowest bits, so that one minimum selects both, without a jump.
constexpr i32 branch_bits = 3;

i32 ViterbiDecoder::state_by_state(const SubsetDecisions& decisions) {
    auto& survivors = survivors_[++newest_ % memory];
    std::array<i32, trellis_states> metrics;
#pragma GCC unroll 8
    for (int state = 0; state < trellis_states; ++state) {
        i32 best = 0x7FFFFFFF;
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const int from = stateTransitions[state][y];
            best = std::min(best, ((metrics_[from] + decisions.distance[subset_of(from, y)]) & ~branch_bits) | y);
        }
        metrics[state] = best & ~branch_bits;
        survivors[state] = decisions.index[subset_of(stateTransitions[state][0], best & branch_bits)];
    }

    const auto least = std::ranges::min_element(metrics);
    best_[newest_ % memory] = static_cast<u8>(least - metrics.begin());
    for (int state = 0; state < trellis_states; ++state) metrics_[state] = metrics[state] - *least;
    return *least;
}

namespace {

// For each branch Y2 Y1, by state: the state that the branch comes from, and the subset that it carries.
struct BranchLanes {
    std::array<i32, trellis_states> from, subset;
};
constexpr auto branch_lanes = [] {
    std::array<BranchLanes, 4> lanes{};
    for (int y = 0; y < 4; ++y)
        for (int state = 0; state < trellis_states; ++state) {
            lanes[y].from[state] = stateTransitions[state][y];
            lanes[y].subset[state] = subset_of(stateTransitions[state][y], y);
        }
    return lanes;
}();

// A state's branches all leave states of one parity, that of the Y0 which they carry.
constexpr bool branches_share_y0 = [] {
    for (int state = 0; state < trellis_states; ++state)
        for (int y = 1; y < 4; ++y)
            if ((stateTransitions[state][y] & 1) != (stateTransitions[state][0] & 1)) return false;
    return true;
}();
static_assert(branches_share_y0);
constexpr auto y0_lanes = [] {
    std::array<i32, trellis_states> y0{};
    for (int state = 0; state < trellis_states; ++state) y0[state] = stateTransitions[state][0] & 1;
    return y0;
}();

}  // namespace

// The same steps, with each state in its own lane: the metrics and distances are gathered by a permutation for each
// branch, and the first state of the least metric is found by its lane's bit in a mask.
i32 ViterbiDecoder::wide_add_compare_select(const SubsetDecisions& decisions) {
    using namespace wide;
    const Register metrics = load(metrics_.data()), distances = load(decisions.distance.data());
    Register best = _mm256_set1_epi32(0x7FFFFFFF);
    for (int y = 0; y < 4; ++y) {
        const Register from = _mm256_permutevar8x32_epi32(metrics, load(branch_lanes[y].from.data()));
        const Register distance = _mm256_permutevar8x32_epi32(distances, load(branch_lanes[y].subset.data()));
        const Register candidate =
            _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi32(branch_bits), _mm256_add_epi32(from, distance)),
                            _mm256_set1_epi32(y));
        best = _mm256_min_epi32(best, candidate);
    }
    const Register extended = _mm256_andnot_si256(_mm256_set1_epi32(branch_bits), best);

    // Each state's survivor: the point of its subset, Y2 Y1 from the branch and Y0 from the state.
    const Register subsets = _mm256_or_si256(
        _mm256_slli_epi32(_mm256_and_si256(best, _mm256_set1_epi32(branch_bits)), 1), load(y0_lanes.data()));
    const Register indexes =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(decisions.index.data())));
    const Register survivors =
        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(indexes, subsets),
                            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(survivors_[++newest_ % memory].data()),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(survivors), _mm256_extracti128_si256(survivors, 1)));

    // The least metric in every lane, and the first state that has it.
    Register least = _mm256_min_epi32(extended, _mm256_shuffle_epi32(extended, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm256_min_epi32(least, _mm256_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm256_min_epi32(least, _mm256_permute2x128_si256(least, least, 1));
    const int holders = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(extended, least)));
    best_[newest_ % memory] = static_cast<u8>(std::countr_zero(static_cast<unsigned>(holders)));
    store(metrics_.data(), _mm256_sub_epi32(extended, least));
    return _mm256_cvtsi256_si32(least);
}

namespace {

// The branch Y2 Y1 that leads from one state to another, by the two states, or -1 where none does. Which branch it is
// depends on the noise: looked up, it is not guessed at by a jump.
constexpr auto branch_between = [] {
    std::array<std::array<i8, trellis_states>, trellis_states> branch{};
    for (auto& to : branch) to.fill(-1);
    for (int from = 0; from < trellis_states; ++from)
        for (int y = 0; y < 4; ++y) branch[from][stateTbl[from][y]] = static_cast<i8>(y);
    return branch;
}();

}  // namespace

int ViterbiDecoder::tentative(const SubsetDecisions& decisions) const {
    const int best = best_[newest_ % memory], previous = best_[(newest_ - 1) % memory];
    const int y = branch_between[previous][best];
    return y < 0 ? no_point : decisions.index[subset_of(previous, y)];
}

void ViterbiDecoder::trace_back(int delay, std::span<u8> indexes, int age) const {
    u32 position = newest_ - static_cast<u32>(age);
    int state = best_[position % memory];
    const auto step_back = [&] {
        const u8 index = survivors_[position-- % memory][state];
        state = stateTransitions[state][y_of(index)];
        return index;
    };
    for (int n = 0; n < delay; ++n) step_back();
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index) *index = step_back();
}

}  // namespace k41::pump
