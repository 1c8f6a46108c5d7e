// Small pieces of the fax receiver whose exact arithmetic decides bits: the hum filter and the V.27ter decisions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modem/datapump/fax/receiver.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::fax;

// The fax hum filter truncates at each of its three shifts. A rounding form (as the V.90 receiver's) gives -168,
// -106, -87, -70 and -28 where the first impulse gives -169, -107, -88, -71 and -29; only the integrators' states
// show that the second shift truncates towards zero (flooring leaves the second 330519, or 234463 and -330528).
TEST(FaxHumFilter, TruncatesAtEveryShift) {
    const struct {
        i16 impulse;
        std::vector<i32> outputs;
        HumFilterState after;
    } cases[] = {
        {1000, {1000, -211, -190, -169, -147, -126, -107, -88, -71, -55, -41, -29}, {-234463, 330523}},
        {-1000, {-1000, 210, 189, 168, 146, 125, 106, 87, 70, 54, 40, 28}, {234461, -330526}},
    };
    for (const auto& [impulse, outputs, after] : cases) {
        SCOPED_TRACE(impulse);
        HumFilterState state;
        std::vector<i32> seen;
        for (std::size_t n = 0; n < outputs.size(); ++n) seen.push_back(FaxHumRun(state, n == 0 ? impulse : 0) >> 14);
        EXPECT_EQ(seen, outputs);
        EXPECT_EQ(state.a, after.a);
        EXPECT_EQ(state.b, after.b);
    }
}

// The block form works in another order and eight samples at a time; it must give the same samples and states as
// the filter one sample at a time, across calls, and also on a full-scale square wave, where the output saturates.
TEST(FaxHumFilter, BlocksAreTheSampleFilterInAnotherOrder) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<i16> line(40 * legacy_block);
    for (std::size_t n = 0; n < line.size(); ++n)
        line[n] = n < line.size() / 2 ? static_cast<i16>(sample(random)) : (n / 16 % 2 ? 32767 : -32768);

    HumFilterState each, blocks;
    int saturated = 0;
    for (std::size_t first = 0; first < line.size(); first += legacy_block) {
        std::vector<i16> block(&line[first], &line[first] + legacy_block);
        FaxHumFilter(blocks, block);
        for (int n = 0; n < legacy_block; ++n) {
            const i32 y = FaxHumRun(each, line[first + n]) >> 14;
            saturated += y != sat16(y);
            ASSERT_EQ(block[n], sat16(y)) << first + n;
        }
        ASSERT_EQ(blocks.a, each.a) << first;
        ASSERT_EQ(blocks.b, each.b) << first;
    }
    EXPECT_GT(saturated, 0);
}

// A rate that a modulation lacks gives its fastest, but V.17 at 4800 bit/s runs at 7200.
TEST(FaxSchemes, EachRequestGetsTheModulationsRateOrItsFastest) {
    using enum RateCode;
    const struct {
        FaxModulation modulation;
        RateCode rate;
        Family family;
        int bits_per_symbol;
    } cases[] = {
        {FaxModulation::v27ter, bps2400, Family::v27ter, 2}, {FaxModulation::v27ter, bps4800, Family::v27ter, 3},
        {FaxModulation::v27ter, bps9600, Family::v27ter, 3}, {FaxModulation::v29, bps4800, Family::v29, 2},
        {FaxModulation::v29, bps7200, Family::v29, 3},       {FaxModulation::v29, bps2400, Family::v29, 4},
        {FaxModulation::v29, bps14400, Family::v29, 4},      {FaxModulation::v17_short, bps14400, Family::v17, 6},
        {FaxModulation::v17_long, bps12000, Family::v17, 5}, {FaxModulation::v17_long, bps9600, Family::v17, 4},
        {FaxModulation::v17_short, bps4800, Family::v17, 3}, {FaxModulation::v17_long, bps2400, Family::v17, 6},
    };
    for (const auto& [modulation, rate, family, bits] : cases) {
        const Scheme& scheme = scheme_of(modulation, rate);
        EXPECT_EQ(std::pair(scheme.family, scheme.bits_per_symbol), std::pair(family, bits))
            << static_cast<int>(modulation) << " at rate code " << static_cast<int>(rate);
    }
}

const Scheme& v27_4800 = scheme_of(FaxModulation::v27ter, RateCode::bps4800);
const Scheme& v27_2400 = scheme_of(FaxModulation::v27ter, RateCode::bps2400);

// Points on both sides of every sector's edge, by phase: the edges lie at 22.5 degrees from the axes and the diagonals
// (tan 22.5 degrees taken as 13572 / 32768, so 1000 by 414 is already on the diagonal's side) or on the diagonals.
TEST(FaxDecisions, V27terTakesThePointWhoseSectorHoldsThePhase) {
    const struct {
        const Scheme& scheme;
        Iq received;
        int point;
    } cases[] = {
        {v27_4800, {1000, 413}, 0},   {v27_4800, {1000, 414}, 1},   {v27_4800, {414, 1000}, 1},
        {v27_4800, {413, 1000}, 2},   {v27_4800, {-413, 1000}, 2},  {v27_4800, {-414, 1000}, 3},
        {v27_4800, {-1000, 414}, 3},  {v27_4800, {-1000, 413}, 4},  {v27_4800, {-1000, 0}, 4},
        {v27_4800, {-1000, -413}, 4}, {v27_4800, {-1000, -414}, 5}, {v27_4800, {-414, -1000}, 5},
        {v27_4800, {-413, -1000}, 6}, {v27_4800, {0, -1000}, 6},    {v27_4800, {413, -1000}, 6},
        {v27_4800, {414, -1000}, 7},  {v27_4800, {1000, -414}, 7},  {v27_4800, {1000, -413}, 0},
        {v27_2400, {1000, 999}, 0},   {v27_2400, {1000, 1000}, 1},  {v27_2400, {-999, 1000}, 1},
        {v27_2400, {-1000, 999}, 2},  {v27_2400, {-1000, -999}, 2}, {v27_2400, {-999, -1000}, 3},
        {v27_2400, {999, -1000}, 3},  {v27_2400, {1000, -999}, 0},
    };
    for (const auto& [scheme, received, point] : cases)
        EXPECT_EQ(v27_sector(scheme, received), point)
            << scheme.bits_per_symbol << " bits, " << received.i << ", " << received.q;
}

const Scheme& v29_9600 = scheme_of(FaxModulation::v29, RateCode::bps9600);
const Scheme& v29_7200 = scheme_of(FaxModulation::v29, RateCode::bps7200);

// V.29's regions are bounded by straight lines of |x| and |y|: points on both sides of each edge, and every point of
// both constellations in its own region.
TEST(FaxDecisions, V29TakesThePointWhoseRegionHoldsIt) {
    const struct {
        const Scheme& scheme;
        Iq received;
        int point;
    } cases[] = {
        {v29_9600, {2688, 0}, 0},       {v29_9600, {1344, 3585}, 5},   {v29_9600, {1344, 3584}, 4},
        {v29_9600, {1344, 2241}, 4},    {v29_9600, {1344, 2240}, 2},   {v29_9600, {1345, 3586}, 5},
        {v29_9600, {1345, 3585}, 3},    {v29_9600, {2000, 1585}, 3},   {v29_9600, {2000, 1584}, 2},
        {v29_9600, {2000, 865}, 2},     {v29_9600, {2000, 864}, 0},    {v29_9600, {3585, 1345}, 3},
        {v29_9600, {3585, 1344}, 1},    {v29_9600, {-2688, 0}, 8},     {v29_9600, {0, -2688}, 12},
        {v29_9600, {-2688, -2688}, 11}, {v29_7200, {3000, 2633}, 0},   {v29_7200, {2633, 3000}, 2},
        {v29_7200, {3000, 2632}, 1},    {v29_7200, {1000, 2965}, 2},   {v29_7200, {1000, 2964}, 1},
        {v29_7200, {-1408, 1408}, 3},   {v29_7200, {-1408, -1408}, 5}, {v29_7200, {1408, -4224}, 6},
    };
    for (const auto& [scheme, received, point] : cases)
        EXPECT_EQ(v29_point(scheme, received), point)
            << scheme.bits_per_symbol << " bits, " << received.i << ", " << received.q;
    for (const Scheme* scheme : {&v29_9600, &v29_7200})
        for (int point = 0; point < std::ssize(scheme->points); ++point)
            EXPECT_EQ(v29_point(*scheme, scheme->points[point] * receive_scale), point) << scheme->bits_per_symbol;
}

// At 4800 bit/s the point is the nearest, and on a tie the first: every point of a grid across the axes and the
// diagonals, which are the edges, with the steps either side of each.
TEST(FaxDecisions, V29At4800TakesTheNearestPoint) {
    const Scheme& v29_4800 = scheme_of(FaxModulation::v29, RateCode::bps4800);
    std::vector<i32> coordinates;
    for (i32 c = -4000; c <= 4000; c += 500)
        for (i32 step : {-1, 0, 1}) coordinates.push_back(c + step);
    for (const i32 i : coordinates)
        for (const i32 q : coordinates) {
            const Iq received{i, q};
            const auto distance = [&](int point) {
                const Iq error = v29_4800.points[point] * receive_scale - received;
                return dot(error, error);
            };
            int nearest = 0;
            for (int point = 1; point < 4; ++point)
                if (distance(point) < distance(nearest)) nearest = point;
            ASSERT_EQ(v29_point(v29_4800, received), nearest) << i << ", " << q;
        }
}

// The decisions know a point's length from its place in its quadrant before they know the point.
TEST(FaxSchemes, EveryPointIsAsLongAsTheFirstQuadrantsInItsPlace) {
    const Scheme& v29_4800 = scheme_of(FaxModulation::v29, RateCode::bps4800);
    for (const Scheme* scheme : {&v27_2400, &v27_4800, &v29_4800, &v29_7200, &v29_9600}) {
        const int per_quadrant = static_cast<int>(scheme->points.size()) / 4;
        for (int point = 0; point < std::ssize(scheme->points); ++point)
            EXPECT_EQ(rough_length(scheme->points[point] * receive_scale),
                      rough_length(scheme->points[point % per_quadrant] * receive_scale))
                << static_cast<int>(scheme->family) << ", " << scheme->bits_per_symbol << " bits, point " << point;
    }
}

// The bits of V.27ter's phase changes, first bit in bit 0: at 4800 bit/s 0 degrees is 001, 45 is 000, 180 is 111 and
// 315 is 101; at 2400 bit/s 90 degrees is 01 and 270 is 10.
TEST(FaxDecisions, V27terPhaseChangesGiveTheRecommendationsBits) {
    const struct {
        const Scheme& scheme;
        Iq before, now;
        u32 bits;
    } cases[] = {
        {v27_4800, {2688, 0}, {2600, 300}, 0b100},   {v27_4800, {1901, 1901}, {2100, 1700}, 0b100},
        {v27_4800, {2688, 0}, {1901, 1901}, 0b000},  {v27_4800, {1901, -1901}, {2688, 0}, 0b000},
        {v27_4800, {2688, 0}, {-2688, 10}, 0b111},   {v27_4800, {0, 2688}, {0, -2688}, 0b111},
        {v27_4800, {2688, 0}, {1901, -1901}, 0b101}, {v27_2400, {2688, 0}, {10, 2688}, 0b10},
        {v27_2400, {0, -2688}, {2688, 0}, 0b10},     {v27_2400, {2688, 0}, {0, -2688}, 0b01},
        {v27_2400, {-2688, 0}, {2688, 100}, 0b11},
    };
    for (const auto& [scheme, before, now, bits] : cases)
        EXPECT_EQ(bits_of_phase_change(scheme, v27_sector(scheme, now) - v27_sector(scheme, before)), bits)
            << scheme.bits_per_symbol << " bits, to " << now.i << ", " << now.q;
}

}  // namespace
