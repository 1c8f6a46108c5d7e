// V.8bis before V.8: the answerer's request, the capabilities, the mode selection, and then an ordinary start-up.
#include "tests/support/call.h"

namespace {

using namespace test;

TEST(V8bis, LeadsIntoACallWhetherOrNotTheOtherEndHasIt) {
    constexpr const char* with = "AT+A8E=1,1,C1,1";
    std::vector<Duration> connected_at;
    for (const auto& [caller, answerer] : {std::pair{with, with}, {with, "AT"}, {"AT", with}}) {
        SCOPED_TRACE(testing::Message() << caller << " calls " << answerer);
        Call call;
        ASSERT_EQ(call.a.command(caller), "OK");
        ASSERT_EQ(call.b.command(answerer), "OK");
        ASSERT_TRUE(call.dial().starts_with("CONNECT"));
        connected_at.push_back(call.now());
        EXPECT_TRUE(call.carries_both_ways(random_bytes(500)));
    }
    EXPECT_LT(connected_at.front() + 1_s, connected_at.back()) << "only an unanswered request waits out its time";
}

TEST(V8bis, SignalsAndMessagesReachAHostThatRunsTheExchangeItself) {
    Call call(default_line, "AT+A8E=1,1,C1,1");
    ASSERT_EQ(call.a.command("AT+A8E=1,1,C1,2"), "OK");
    call.a.send("ATDT102\r");
    ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));
    call.b.send("ATA\r");
    ASSERT_TRUE(call.a.wait_for("+A8R: 3"));
    // The host sends a mode select (MS) with no signal before it, and the answerer acknowledges it (ACK(1)).
    EXPECT_EQ(call.a.command("AT+A8T=0,11,,1,1,0"), "OK");
    EXPECT_TRUE(call.a.wait_for("\r\n+A8R: 0,14\r\n"));
    // O gives up V.8bis: the line ends with OK, and V.8 follows.
    EXPECT_EQ(call.a.command("ATO"), "OK");
    EXPECT_EQ(call.a.result(30_s), "CONNECT 33600");
    EXPECT_EQ(call.b.result(), "CONNECT 33600");
    EXPECT_TRUE(call.carries_both_ways(random_bytes(500)));
}

}  // namespace
