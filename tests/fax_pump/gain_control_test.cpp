// The fax receiver's gain control on steady inputs: where it settles, what it leaves alone when frozen, and how it
// meets a signal too faint to measure.
#include <gtest/gtest.h>

#include "modem/datapump/fax/gain_control.h"

namespace {

using namespace k41;
using namespace k41::pump;
using namespace k41::pump::fax;

// A symbol's two outputs of the matched filter, both of the given magnitude along the real axis.
void run(FaxAgc& agc, i32 magnitude, int symbols) {
    for (int n = 0; n < symbols; ++n) agc.BbAgc(veks::I32x4{magnitude, 0, magnitude, 0});
}

FaxAgc settled_on(i32 magnitude) {
    FaxAgc agc;
    agc.speed = 0x20000000;
    run(agc, magnitude, 400);
    return agc;
}

TEST(FaxAgc, SettlesAtItsTargetWithTheExponentTakingEachSixDecibels) {
    for (const i32 magnitude : {300'000, 3'000'000, 30'000'000}) {
        SCOPED_TRACE(magnitude);
        const FaxAgc agc = settled_on(magnitude), louder = settled_on(2 * magnitude);
        EXPECT_NEAR(agc.agcErg, FaxAgc::target, FaxAgc::target / 32);
        EXPECT_NEAR(louder.agcErg, FaxAgc::target, FaxAgc::target / 32);
        EXPECT_EQ(louder.exponent, agc.exponent + 1);
        EXPECT_NEAR(louder.gain, agc.gain, agc.gain / 32);
    }
}

TEST(FaxAgc, AFrozenGainStillMeasures) {
    FaxAgc agc = settled_on(300'000);
    agc.speed = 0;
    const FaxAgc before = agc;
    run(agc, 600'000, 20);
    EXPECT_EQ(std::pair(agc.gain, agc.exponent), std::pair(before.gain, before.exponent));
    EXPECT_GT(agc.edet, before.edet + before.edet / 2);
    EXPECT_NEAR(agc.agcErg, 2 * before.agcErg, before.agcErg / 16);
}

// The level counts the gain's own part in 6 dB steps of the exponent and at most 6 dB either way of the nominal gain:
// a fast step can leave the gain lower than that for a while.
TEST(FaxAgc, TheLevelCountsAtMostSixDecibelsOfTheGain) {
    FaxAgc agc;
    agc.exponent = 10;
    const int nominal = agc.level_dbm();
    EXPECT_EQ(nominal, 6 * 10 - 107);
    agc.gain = FaxAgc::nominal_gain / 2;
    EXPECT_EQ(agc.level_dbm(), nominal + 6);
    agc.gain = 0x0BA240FC;  // 8.8 dB under the nominal gain
    EXPECT_EQ(agc.level_dbm(), nominal + 6);
    agc.gain = 2 * FaxAgc::nominal_gain - 1;
    EXPECT_EQ(agc.level_dbm(), nominal - 6);
}

// Below the energy floor each symbol takes the exponent one lower, down to 0, so that the gain starts from the least
// shift when a faint signal begins.
TEST(FaxAgc, AFaintInputLowersTheExponentToNothing) {
    FaxAgc agc = settled_on(30'000'000);
    ASSERT_GT(agc.exponent, 8);
    agc.speed = 0;
    run(agc, 0, 8);
    ASSERT_LT(agc.edet, FaxAgc::energy_floor);
    const int exponent = agc.exponent;
    run(agc, 0, 1);
    EXPECT_EQ(agc.exponent, exponent - 1);
    run(agc, 0, 30);
    EXPECT_EQ(agc.exponent, 0);
}

}  // namespace
