// The life of an FSK call, beyond carrying data.
#include "tests/support/call.h"

namespace {

using namespace test;

TEST(FskCall, SurvivesADropOutEndsWithACutAndCanBeMadeAgain) {
    Call call(default_line, "AT\\N0+MS=V21,0");
    ASSERT_EQ(call.dial(), "CONNECT 300");
    call.wait(1_s);
    call.exchange.drop_out(rig::from_ms(120));
    call.wait(3_s);
    call.a.take_input();
    call.b.take_input();
    EXPECT_TRUE(call.carries_both_ways("still here"));

    call.exchange.settings.cut = true;
    EXPECT_EQ(call.a.result(5_s), "NO CARRIER");
    EXPECT_EQ(call.b.result(5_s), "NO CARRIER");

    call.exchange.settings.cut = false;
    call.wait(3_s);
    ASSERT_EQ(call.dial(), "CONNECT 300");
    EXPECT_TRUE(call.carries_both_ways("again"));
    EXPECT_TRUE(call.hang_up());
}

// The caller's V.42 detection pattern must not cut short the marks that the answerer's carrier detector waits for.
TEST(FskCall, ConnectsWithErrorControlLeftOn) {
    for (const char* setting : {"AT+MS=V21,0", "AT+MS=BELL103,0", "AT+MS=V23C,0"}) {
        SCOPED_TRACE(setting);
        Call call(default_line, setting);
        ASSERT_TRUE(call.dial().starts_with("CONNECT"));
        ASSERT_TRUE(call.answer.starts_with("CONNECT"));
        EXPECT_TRUE(call.carries_both_ways("over a slow line"));
    }
}

TEST(FskCall, LoopsBackInTheCodec) {
    Desk desk;
    ASSERT_EQ(desk.a.command("AT+MS=V21,0"), "OK");
    ASSERT_EQ(desk.a.command("AT&T1"), "CONNECT 300");
    desk.a.send("round and round");
    EXPECT_TRUE(receives(desk.a, "round and round"));
}

}  // namespace
