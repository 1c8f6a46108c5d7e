// Two modems set differently must find what they have in common.
#include "tests/support/meetings.h"

namespace {

using namespace test;

class Automode : public testing::TestWithParam<Meeting> {};

TEST_P(Automode, FindsTheCommonModulationBothWaysRound) {
    EXPECT_TRUE(meet(GetParam(), false));
    EXPECT_TRUE(meet(GetParam(), true));
}

INSTANTIATE_TEST_SUITE_P(, Automode, testing::ValuesIn(meetings), testing::PrintToStringParamName());

// The answerer's own tones come back stronger than the caller's.
TEST(AutomodeAnswerer, HearsAWeakCallerThroughItsOwnEcho) {
    EXPECT_TRUE(meet({"V8_V32bis", "AT", "AT+MS=V32B,0", 14400}, true, {.loss_db = 25}));
    EXPECT_TRUE(meet({"V8_Bell103", "AT", "AT+MS=BELL103,0", 300}, true, {.loss_db = 20, .near_echo_db = 10}));
}

TEST(BlockPass, AllocatesNothingFromDialToneToData) {
    Call call(default_line, "AT\\N0");
    ASSERT_EQ(call.b.command("AT+MS=V32B,1"), "OK");
    const long before = call.a.modem.machine.heap.allocations();
    ASSERT_EQ(call.dial(), "CONNECT 14400");
    EXPECT_TRUE(call.carries_both_ways(random_bytes(500)));
    EXPECT_EQ(call.a.modem.machine.heap.allocations(), before);
}

}  // namespace
