// Small pieces of the fax receiver whose exact arithmetic decides bits: the hum filter and the V.27ter decisions.
#include <gtest/gtest.h>

#include <vector>

#include "modem/fax/pump/receiver.h"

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

}  // namespace
