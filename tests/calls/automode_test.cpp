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

}  // namespace
