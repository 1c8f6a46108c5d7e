/*
 * Checks four steps of a trellis decoder: the nearest point of each subset, the best pair of
 * subsets for each entry, the best branch into each state, and the rebasing of path metrics. The
 * first three are compared with exhaustive searches over random input, the last with fixed
 * numbers. The second test takes its slots from the nearest-point routine; the others build all
 * their input themselves.
 */
#include "tests/veks/support.h"

namespace {

using namespace test;
using Trellis = VariantTest;

// Figure 9 of V.34.
constexpr u8 labels[] = {0, 7, 4, 3, 5, 2, 1, 6, 4, 3, 0, 7, 1, 6, 5, 2};

// Adding 384 puts coordinate 128 in column 2 of the 4 by 4 tile, so (128, 128) reads labels[10],
// which is 0. Neither coordinate may be below -384, or the index could turn negative.
int label(int x, int y, int states) {
    return labels[(y + 384) / 256 % 4 * 4 + (x + 384) / 256 % 4] % (states == 16 ? 4 : 8);
}

// Points on the lattice and half way between, where metrics tie or reach their limit, and points anywhere.
Vek16sc received_point(Random& random) {
    // Lattice coordinates are odd multiples of 128 and midpoints even ones, so rounding down to
    // 128 reaches both: 1500 becomes 1408, which is 128 + 5 * 256.
    const int grid = random() % 2 ? 1 : 128;
    const auto coordinate = [&] { return static_cast<i16>((1024 + random() % 2048) / grid * grid); };
    return {coordinate(), coordinate()};
}

// Each square drops its own remainder before the sum: offsets of 5 and 5 give 1 + 1 = 2, where
// dividing the sum would give 3.
int metric(Vek16sc point, int x, int y) {
    return (x - point.re) * (x - point.re) / 16 + (y - point.im) * (y - point.im) / 16;
}

TEST_P(Trellis, FindsTheNearestPointOfEachSubset) {
    for (int trial = 0; trial < 600; ++trial) {
        const int states = 16 << trial % 3;
        const Vek16sc point = received_point(random);
        std::vector<int> least(states == 16 ? 4 : 8, INT_MAX);
        // Received coordinates lie in 1024 to 3071 and labels repeat every 1024, so a subset's
        // nearest point is at most 512 away on each axis, well inside this grid.
        for (int x = 128; x < 4096; x += 256) {
            for (int y = 128; y < 4096; y += 256)
                least[label(x, y, states)] = std::min(least[label(x, y, states)], metric(point, x, y));
        }

        // The tile of labels repeats every 1024, into the negative too.
        const int shift = 1024 * (trial % 5);
        const Vek16sc shifted{i16(point.re - shift), i16(point.im - shift)};
        Vek16sc reference{};
        std::vector<VekDvBranchPoint> slots(least.size());
        ASSERT_EQ(OF(v, veksGetVarPointDV_16sc)(&shifted, &reference, slots.data(), labels, states), Status::ok);
        for (int subset = 0; subset < std::ssize(slots); ++subset) {
            const Vek16sc steps = vek_dv_candidate_steps[slots[subset].candidate];
            const int x = reference.re + shift + 256 * steps.re, y = reference.im + shift + 256 * steps.im;
            // Several points of a subset may be equally near, so the choice is judged by its label
            // and metric, not by its position.
            ASSERT_EQ(label(x, y, states), subset);
            ASSERT_EQ(slots[subset].metric, metric(point, x, y));
            ASSERT_EQ(slots[subset].metric, least[subset]);
        }
    }
}

// Table 13 of V.34: Y4 Y3 Y2 Y1 from the subsets of the two halves.
constexpr int subset_4d[8][8] = {
    {0, 0, 1, 1, 8, 8, 9, 9}, {3, 2, 2, 3, 11, 10, 10, 11}, {5, 5, 4, 4, 13, 13, 12, 12}, {6, 7, 7, 6, 14, 15, 15, 14},
    {8, 8, 9, 9, 0, 0, 1, 1}, {11, 10, 10, 11, 3, 2, 2, 3}, {13, 13, 12, 12, 5, 5, 4, 4}, {14, 15, 15, 14, 6, 7, 7, 6}};

// The entry of a pair: the bits that the code looks at, then whether the halves' subsets differ by an odd number.
int entry_of(int first, int second, int states) {
    // For 32 states bit 3 moves down to bit 2. Subsets 1 and 4 give y = 11, hence 3 | 4 = 7, and
    // as they differ by an odd number the entry is 2 * 7 + 1 = 15.
    const int y = subset_4d[first][second];
    return 2 * (states == 16 ? y & 3 : states == 32 ? (y & 3) | (y & 8) >> 1 : y) + ((first ^ second) & 1);
}

TEST_P(Trellis, FindsTheBestPairOfEachFourDimensionalSubset) {
    for (int trial = 0; trial < 600; ++trial) {
        const int states = 16 << trial % 3, subsets = states == 16 ? 4 : 8;
        VekDvBranchPoint slots[16] = {};
        for (const int half : {0, 8}) {
            Vek16sc point = received_point(random), reference{};
            OF(v, veksGetVarPointDV_16sc)(&point, &reference, slots + half, labels, states);
            // The subset's number replaces the lattice candidate, so that the pair in each symbol
            // can be read back as two subsets.
            for (u16 subset = 0; subset < 8; ++subset) slots[half + subset].candidate = subset;
        }
        std::vector<int> least(states / 2, INT_MAX);
        for (int a = 0; a < subsets; ++a) {
            for (int b = 0; b < subsets; ++b)
                least[entry_of(a, b, states)] =
                    std::min(least[entry_of(a, b, states)], slots[a].metric + slots[8 + b].metric);
        }
        std::vector<VekDv4DSymbol> symbols(least.size());
        ASSERT_EQ(OF(v, veksBuildSymblTableDV4D_16sc)(slots, symbols.data(), states, 0), Status::ok);
        for (int entry = 0; entry < std::ssize(symbols); ++entry) {
            const auto [a, b, sum] = symbols[entry];
            ASSERT_EQ(entry_of(a, b, states), entry);
            ASSERT_EQ(sum, slots[a].metric + slots[8 + b].metric);
            ASSERT_EQ(sum, least[entry]);
        }
    }
}

// Small metrics, so that ties are common: the earlier state must win them.
TEST_P(Trellis, KeepsTheBestBranchIntoEachState) {
    for (const int states : {16, 32, 64}) {
        const int branches = states / 4;
        std::vector<u16> metrics(states), new_metrics(states, 0xFFFF);
        std::vector<u8> next_state(states * branches);
        std::vector<VekDv4DSymbol> symbols(2 * branches);
        // These lie above the signed 16-bit range, yet adding a symbol's metric of at most 8
        // cannot overflow 16 unsigned bits.
        for (u16& m : metrics) m = 40000 + random() % 9;
        // As 5 is coprime to the number of states, every state is entered by exactly as many
        // branches as leave one.
        for (int i = 0; i < std::ssize(next_state); ++i) next_state[i] = i * 5 % states;
        for (u8 i = 0; i < symbols.size(); ++i) symbols[i] = {i, 0, static_cast<i16>(random() % 9)};
        std::vector<VekDvPathWord> paths(2 * states);
        ASSERT_EQ(OF(v, veksCalcStatesDV_16sc)(metrics.data(), next_state.data(), new_metrics.data(), symbols.data(),
                                               paths.data(), states, states),
                  Status::ok);

        std::vector<std::tuple<int, int, int>> best(states, {INT_MAX, 0, 0});
        for (int i = 0; i < std::ssize(next_state); ++i) {
            // Even states use the even entries and odd states the odd ones: with 16 states, i = 6
            // is branch 2 of state 1, entry 5. The tuple's order then settles equal sums by the
            // lower state.
            const int from = i / branches, entry = 2 * (i % branches) + from % 2;
            best[next_state[i]] = std::min(best[next_state[i]], {metrics[from] + symbols[entry].metric, from, entry});
        }
        for (int to = 0; to < states; ++to) {
            const VekDvPathWord winner = paths[states + to];
            EXPECT_EQ(best[to], (std::tuple<int, int, int>{new_metrics[to], winner.old_state, winner.first}));
            EXPECT_EQ(paths[to], VekDvPathWord{});
        }
    }
}

TEST_P(Trellis, NormalisesThePathMetrics) {
    std::vector<u16> new_metrics = {7, 3, 9, 3}, metrics(4);
    u16 least = 0;
    u8 best = 0;
    const auto normalise = OF(v, veksUpdatePathMetricsDV_16u);
    // The refused call must leave new_metrics alone, because the next call works on the same
    // values.
    EXPECT_EQ(normalise(new_metrics.data(), &least, &best, nullptr, 4), Status::null_pointer);
    EXPECT_EQ(normalise(new_metrics.data(), &least, &best, metrics.data(), 4), Status::ok);
    EXPECT_EQ(std::pair(+least, +best), std::pair(3, 1));
    EXPECT_EQ(metrics, (std::vector<u16>{4, 0, 6, 0}));
    EXPECT_EQ(new_metrics, std::vector<u16>(4, 0xFFFF));
}

IN_EVERY_VARIANT(Trellis);

}  // namespace
