// A call that begins as a voice call: the caller keeps the line for the conversation, and when the far end asks for
// data with V.8's call indicator, the caller's host is told and answers, and the two modems go on to a data call.
#include "tests/support/call.h"
#include "tests/support/lines.h"

namespace {

using namespace test;

TEST(VoiceFirst, TheCallerIsToldOfTheFarEndsDataCallAndAnswersIt) {
    Call call;
    ASSERT_EQ(call.a.command("AT+A8E=,5"), "OK");
    ASSERT_EQ(call.a.command("ATD102;", 30_s), "OK");
    EXPECT_EQ(call.a.command("ATS14?"), "010\nOK") << "the caller is to answer the data call: S14 bit 7 is clear";
    ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));

    // The far end picks up and talks; later it chooses a voice-first call indicator and, once its ring count has
    // lapsed (a modem counting rings may not dial), calls from the line it holds.
    ASSERT_EQ(call.b.command("ATH1"), "OK");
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

// Choosing the voice-first indicator while idle leaves the modem listening for rings as before.
TEST(VoiceFirst, TheIndicatorSettingLeavesAnIdleModemCountingRings) {
    Call call;
    ASSERT_EQ(call.b.command("AT+A8E=,,21"), "OK");
    ASSERT_EQ(call.a.command("ATD102;", 30_s), "OK");
    call.wait(9_s);
    EXPECT_EQ(joined_lines(call.b.take_input()), "RING|RING|");
    EXPECT_EQ(call.b.command("ATS1?"), "002\nOK");
    ASSERT_EQ(call.a.command("ATH"), "OK");
    call.wait(9_s);  // until the count lapses

    ASSERT_EQ(call.b.command("ATS0=2"), "OK");
    call.a.send("ATDT102\r");
    EXPECT_EQ(call.a.result(), "CONNECT 33600");
    call.wait(1_s);
    EXPECT_EQ(joined_lines(call.b.take_input()), "RING|RING|CONNECT 33600|");
}

}  // namespace
