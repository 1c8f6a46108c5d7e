// A call that begins as a voice call: the caller keeps the line for the conversation, and when the far end asks for
// data with V.8's call indicator, the caller's host is told and answers, and the two modems go on to a data call.
#include "tests/support/call.h"

namespace {

using namespace test;

TEST(VoiceFirst, TheCallerIsToldOfTheFarEndsDataCallAndAnswersIt) {
    Call call;
    ASSERT_EQ(call.a.command("AT+A8E=,5"), "OK");
    ASSERT_EQ(call.a.command("ATD102;", 30_s), "OK");
    EXPECT_EQ(call.a.command("ATS14?"), "010\nOK") << "the caller is to answer the data call: S14 bit 7 is clear";
    ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));

    // The far end chooses a voice-first call indicator, which stops its counting of the rings; once the count has
    // lapsed (a modem counting rings may not dial) it takes the line and calls.
    ASSERT_EQ(call.b.command("AT+A8E=,,21"), "OK");
    call.wait(9_s);
    ASSERT_EQ(call.b.command("ATS1?"), "000\nOK");
    call.b.send("ATX1D\r");
    call.wait(10_s);

    // In command mode the caller's host is told of the indicator (with its own call function), and answers.
    const std::string indicated = "\r\n+A8I: C1\r\n";
    EXPECT_EQ(call.a.take_input(), indicated + indicated + indicated);
    EXPECT_EQ(call.a.command("ATA", 30_s), "+A8I: 21\n+A8M: E021651394270D\n+A8J: 001\nCONNECT 33600");
    EXPECT_EQ(call.b.result(), "CONNECT 33600");
    EXPECT_TRUE(call.carries_both_ways(random_bytes(500)));
}

}  // namespace
