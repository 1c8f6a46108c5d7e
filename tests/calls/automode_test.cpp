// Two modems set differently must find what they have in common.
#include "tests/support/call.h"

namespace {

using namespace test;

struct Meeting {
    const char* name;
    const char* one;    // the setting of one end
    const char* other;  // and of the other
    const char* result;
};

void PrintTo(const Meeting& meeting, std::ostream* out) { *out << meeting.name; }

class Automode : public testing::TestWithParam<Meeting> {};

TEST_P(Automode, FindsTheCommonModulationBothWaysRound) {
    const Meeting& meeting = GetParam();
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(testing::Message() << (swapped ? meeting.other : meeting.one) << " calls");
        Call call(default_line, "AT\\N0");
        ASSERT_EQ((swapped ? call.b : call.a).command(meeting.one), "OK");
        ASSERT_EQ((swapped ? call.a : call.b).command(meeting.other), "OK");
        const std::string caller = call.dial();
        ASSERT_EQ(swapped ? call.answer : caller, meeting.result);
        EXPECT_TRUE(call.carries_both_ways(random_bytes(60)));
    }
}

const Meeting meetings[] = {
    {"V8_V32bis", "AT", "AT+MS=V32B,0", "CONNECT 14400"},
    {"V8_V32bis_automode", "AT", "AT+MS=V32B,1", "CONNECT 14400"},
    {"V8_V32", "AT", "AT+MS=V32,0", "CONNECT 9600"},
    {"V8_V22bis", "AT", "AT+MS=V22B,0", "CONNECT 2400"},
    {"V8_V22", "AT", "AT+MS=V22,0", "CONNECT 1200"},
    {"V8_V21", "AT", "AT+MS=V21,0", "CONNECT 300"},
    {"V8_Bell103", "AT", "AT+MS=BELL103,0", "CONNECT 300"},
    {"V32bis_automode", "AT+MS=V32B,1", "AT+MS=V32B,1", "CONNECT 14400"},
    {"V32bis_V22bis", "AT+MS=V32B,1", "AT+MS=V22B,0", "CONNECT 2400"},
    {"V32bis_V21", "AT+MS=V32B,1", "AT+MS=V21,0", "CONNECT 300"},
};

INSTANTIATE_TEST_SUITE_P(, Automode, testing::ValuesIn(meetings), testing::PrintToStringParamName());

// Each end reports the rate at which it receives.
TEST(AutomodeV23, IsFoundBothWaysRound) {
    for (const char* setting : {"AT", "AT+MS=V32B,1"}) {
        for (const bool v23_calls : {false, true}) {
            SCOPED_TRACE(testing::Message() << setting << (v23_calls ? " answers" : " calls"));
            Call call(default_line, "AT\\N0");
            ASSERT_EQ((v23_calls ? call.a : call.b).command("AT+MS=V23C,0"), "OK");
            ASSERT_EQ((v23_calls ? call.b : call.a).command(setting), "OK");
            ASSERT_EQ(call.dial(), "CONNECT 1200");
            EXPECT_EQ(call.answer, "CONNECT 75");
            EXPECT_TRUE(call.carries_both_ways(random_bytes(20)));
        }
    }
}

}  // namespace
