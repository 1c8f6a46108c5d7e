// The rates that a call offers the far end, from the window that +MS asks for, and the rates that it reads back. A rate
// between two V.34 rates counts as the lower one; a PCM minimum of 28,800 or 29,333 keeps 28,000 on offer.
#include "rig/server/server.h"
#include "tests/support/server_call.h"

namespace {

using namespace test;

TEST(RateWindow, AMinimumBetweenTwoV34RatesOffersTheLowerOne) {
    struct Case {
        const char* caller;
        const char* answerer;
        const char* result;
    } cases[] = {
        // The window comes down to 29,333 to 33,600 for V.34, and so from 28,800 up.
        {"AT+MS=V90,1,29333,33600,2400,57333", "AT+MS=V34,1,2400,28800,2400,28800", "CONNECT 28800"},
        {"AT+MS=V34,1,2400,28800,2400,28800", "AT+MS=V90,1,29333,33600,2400,57333", "CONNECT 28800"},
    };
    for (const auto& [caller, answerer, result] : cases) {
        SCOPED_TRACE(testing::Message() << caller << " to " << answerer);
        Call call(undistorted_line, "AT\\N0");
        ASSERT_EQ(call.a.command(caller), "OK");
        ASSERT_EQ(call.b.command(answerer), "OK");
        EXPECT_EQ(call.dial(), result);
        EXPECT_EQ(call.answer, result);
    }
}

TEST(RateWindow, APcmMinimumOf29333KeepsTheSlowestPcmRate) {
    for (const char* minimum : {"28800", "29333"}) {
        SCOPED_TRACE(minimum);
        ServerCall call({.downstream_rates = 1}, std::string("AT+MS=V90,1,2400,33600,") + minimum + ",57333");
        ASSERT_TRUE(call.connects());
        EXPECT_EQ(call.result, "CONNECT 28000");
        EXPECT_EQ(call.status().modulation, rig::ServerStatus::Modulation::v90);
    }
}

// The rate that the link report gives back, downstream and upstream, is the one that the server chose when it had
// only that one to choose. A PCM rate is a whole number of steps of 8000/6 bit/s; the default loop carries up to
// 54,666 downstream and 28,000 upstream.
TEST(RateWindow, EachPcmRateIsReportedAsTheServerChoseIt) {
    const auto pcm_rate = [](int step) { return std::to_string(step * 8000 / 6); };
    for (int step = 21; step <= 41; ++step) {
        SCOPED_TRACE(step);
        ServerCall call({.downstream_rates = 1u << (step - 21)}, "AT+MS=V90");
        ASSERT_TRUE(call.connects());
        EXPECT_EQ(call.result, "CONNECT " + pcm_rate(step));
    }
    for (int step = 18; step <= 21; ++step) {
        SCOPED_TRACE(step);
        // The server compares its limit with the exact rate, which the whole number lies below.
        ServerCall call({.highest_upstream_rate = step * 8000 / 6 + 1}, "AT+MR=1;+PIG=0");
        ASSERT_TRUE(call.connects());
        EXPECT_NE(call.a.transcript.find("+MRR: " + pcm_rate(step) + "\r"), std::string::npos) << call.a.transcript;
    }
}

}  // namespace
