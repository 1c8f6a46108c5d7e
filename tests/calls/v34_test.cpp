// V.34 calls from tty to tty.
#include <cstdlib>

#include "tests/support/call.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace test;

TEST(V34Call, FactorySettingsGive33600) {
    Call call;
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    EXPECT_EQ(call.answer, "CONNECT 33600");
    EXPECT_TRUE(call.carries_both_ways(random_bytes(10000)));
    EXPECT_TRUE(call.hang_up());
}

// The default line's hybrids send the echoes back 20 and 40 dB down.
TEST(V34Call, TheLinkReportGivesTheEchoLossesOfTheLine) {
    Call call;
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    ASSERT_EQ(call.a.escape(), "OK");
    const std::string report = call.a.command("ATI34");
    const auto loss = [&](const std::string& label) {
        const size_t at = report.find(label);
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + report.find(':', at) + 1);
    };
    EXPECT_EQ(loss("Near echo loss"), 20) << report;
    EXPECT_EQ(loss("Far echo loss"), 40) << report;
}

// Without error control the default line's distortion and clicks leave V.34 at its highest rates an error event a
// minute or two each way: what must hold is that every byte arrives, and the wrong ones come in at most `stretches`
// short stretches.
testing::AssertionResult carries_both_ways_but_for_error_events(Call& call, const std::string& bytes,
                                                                std::size_t stretches) {
    const std::string reversed(bytes.rbegin(), bytes.rend());
    call.a.send(bytes);
    call.b.send(reversed);
    for (const auto& [terminal, expected] : {std::pair{&call.b, &bytes}, {&call.a, &reversed}}) {
        call.clock.run_until([&] { return terminal->input.size() >= expected->size(); }, 90_s);
        const std::string got = terminal->take_input();
        if (got.size() != expected->size())
            return testing::AssertionFailure() << terminal->number << " got " << got.size() << " bytes";
        // A stretch ends where 16 bytes in a row are right again. An error event spoils a few bytes, and the
        // characters' framing may take a few dozen more to be found again.
        constexpr std::size_t gap = 16, longest = 64;
        std::size_t count = 0, first = 0, last = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] == (*expected)[i]) continue;
            if (count == 0 || i - last > gap) ++count, first = i;
            last = i;
            if (last - first > longest)
                return testing::AssertionFailure()
                       << terminal->number << " got wrong bytes from " << first << " to " << last;
        }
        if (count > stretches)
            return testing::AssertionFailure() << terminal->number << " got " << count << " stretches of wrong bytes";
    }
    return testing::AssertionSuccess();
}

TEST(V34Call, AMinuteEachWayWithoutErrorControlLosesNoByte) {
    Call call(default_line, "AT\\N0+MR=1");
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    EXPECT_NE(call.a.transcript.find("+MCR: V34"), std::string::npos);
    EXPECT_NE(call.b.transcript.find("+MRR: 33600"), std::string::npos);
    const auto start = call.now();
    EXPECT_TRUE(carries_both_ways_but_for_error_events(call, random_bytes(60 * 3360), 4));
    EXPECT_NEAR((call.now() - start).seconds(), 60, 2);
}

TEST(V34Call, SettingsAndTheLineLimitTheRate) {
    const std::tuple<const char*, rig::LineSettings, const char*> cases[] = {
        {"AT\\N0+MS=V34,0,0,14400,0,14400", default_line, "CONNECT 14400"},
        {"AT\\N0+MS=V34,0,0,2400,0,2400", default_line, "CONNECT 2400"},
        {"AT\\N0S119=5", default_line, "CONNECT 21600"},
        {"AT\\N0", {.band = {.low_edge_hz = 300, .high_edge_hz = 2700}}, "CONNECT 28800"},
        {"AT\\N0", {.delay_ms = 300, .clock_ppm = 100}, "CONNECT 33600"},
    };
    for (const auto& [setting, line, result] : cases) {
        Call call(line, setting);
        ASSERT_EQ(call.dial(), result) << setting;
        EXPECT_TRUE(carries_both_ways_but_for_error_events(call, random_bytes(3000), 1)) << setting;
    }
}

TEST(V34Call, RetrainAndRenegotiationLoseNoLapmData) {
    Call call;
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    for (const char* command : {"ATO1\r", "ATO3\r"}) {
        for (const auto& [asking, other] : {std::pair(&call.a, &call.b), std::pair(&call.b, &call.a)}) {
            SCOPED_TRACE(testing::Message() << command << " at " << asking->number);
            ASSERT_EQ(asking->escape(), "OK");
            ASSERT_TRUE(other->wait_for("+++AT\r"));
            asking->send(command);
            ASSERT_TRUE(asking->result().starts_with("CONNECT"));
            EXPECT_TRUE(call.carries_both_ways(random_bytes(20000)));
        }
    }
    ASSERT_EQ(call.a.escape(), "OK");
    const std::string history = call.a.command("ATI20");
    EXPECT_NE(history.find("Retrains : 2"), std::string::npos) << history;
    EXPECT_NE(history.find("TX=33600 RX=31200"), std::string::npos) << history;
    EXPECT_NE(history.find("TX=31200 RX=33600"), std::string::npos) << history;
}

TEST(V34Call, LapmDataSurvivesTheRateFallingAndRising) {
    Call call;
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    const std::string bytes = random_bytes(150'000);
    call.a.send(bytes);
    call.wait(2_s);
    call.exchange.settings = line_with_snr(26);
    call.wait(15_s);
    call.exchange.settings = default_line;
    EXPECT_TRUE(receives(call.b, bytes));
}

TEST(V34Call, ACutLineEndsInNoCarrier) {
    Call call;
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    call.exchange.settings.cut = true;
    EXPECT_EQ(call.a.result(20_s), "NO CARRIER");
    EXPECT_EQ(call.b.result(20_s), "NO CARRIER");
}

TEST(V34Call, AWaitingCallIsHeardThroughTheData) {
    Call call;
    ASSERT_EQ(call.a.command("AT+PCW=1"), "OK");  // hang up for it
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    call.wait(5_s);
    ASSERT_TRUE(call.a.carrier());
    call.exchange.announce_waiting_call(call.a.number, {});
    EXPECT_EQ(call.a.result(4_s), "NO CARRIER");
}

// +PMHCW tells the terminal of the waiting call at once. Then +PCW=0 goes back to the call, losing nothing of it, and
// +PCW=1 hangs up.
TEST(V34Call, TheWaitingCallCommandReportsTheCallAndDoesWhatPcwSays) {
    for (const bool hang_up_for_it : {false, true}) {
        Call call;
        ASSERT_EQ(call.a.command(hang_up_for_it ? "AT+PCW=1" : "AT+PCW=0"), "OK");
        ASSERT_EQ(call.dial(), "CONNECT 33600");
        ASSERT_EQ(call.a.escape(), "OK");
        const std::string sent_before = random_bytes(38, 2);
        call.b.send(sent_before);
        call.wait(1_s);
        call.a.send("AT+PMHCW\r");
        call.wait(3_s);
        const std::string report = "AT+PMHCW\r\r\nRING\r\n\r\nRING\r\n\r\nOK\r\n";
        if (hang_up_for_it) {
            EXPECT_EQ(call.a.take_input(), report + "\r\nNO CARRIER\r\n");
            EXPECT_EQ(call.b.result(30_s), "NO CARRIER");
            EXPECT_FALSE(call.a.carrier() || call.b.carrier());
            continue;
        }
        EXPECT_EQ(call.a.take_input(), report);
        EXPECT_EQ(call.a.command("ATO", 30_s), "CONNECT 33600");
        EXPECT_TRUE(receives(call.a, sent_before));
        call.b.take_input();  // the escape, which error control sends on as data
        EXPECT_TRUE(call.carries_both_ways(random_bytes(2000)));
        EXPECT_TRUE(call.hang_up());
    }
}

// +PMHCW while the waiting caller's identity is awaited lets it arrive, or its wait run out where the exchange sends
// none: the call is reported once, with the identity where there is one, and goes on.
TEST(V34Call, TheWaitingCallCommandLetsTheCallersIdentityArrive) {
    for (const bool sends_caller_id : {true, false}) {
        SCOPED_TRACE(sends_caller_id ? "with caller ID" : "without caller ID");
        Call call;
        call.exchange.sends_caller_id = sends_caller_id;
        ASSERT_EQ(call.a.command("AT+PCW=0;+VCID=1"), "OK");
        ASSERT_EQ(call.dial(), "CONNECT 33600");
        ASSERT_EQ(call.a.escape(), "OK");
        call.exchange.announce_waiting_call(call.a.number, {.number = "5551234"});
        call.wait(1200_ms);
        // The alert is acknowledged (an exchange that sends no identity does not listen for it), and the call not
        // yet reported.
        if (sends_caller_id) {
            ASSERT_TRUE(call.exchange.digits_from(101).ends_with('D'));
        }
        ASSERT_EQ(call.a.input, "");
        call.a.send("AT+PMHCW\r");
        call.wait(4_s);
        const std::string identity =
            sends_caller_id ? "DATE = 0102\r\nTIME = 0304\r\nNMBR = 5551234\r\nNAME = K41 RIG\r\n\r\n" : "";
        EXPECT_EQ(call.a.take_input(), "AT+PMHCW\r\r\nOK\r\n\r\nRING\r\n\r\n" + identity + "RING\r\n");
        EXPECT_EQ(call.a.command("ATO", 30_s), "CONNECT 33600");
        EXPECT_TRUE(receives(call.b, "+++AT\r"));  // the escape, which error control sends on as data
        EXPECT_TRUE(call.carries_both_ways(random_bytes(2000)));
        EXPECT_TRUE(call.hang_up());
    }
}

TEST(V34Call, AnalogLoopBackReturnsWhatIsTyped) {
    Desk desk;
    ASSERT_EQ(desk.a.command("AT\\N0+MS=V34"), "OK");
    desk.a.send("AT&T1\r");
    ASSERT_TRUE(desk.a.result().starts_with("CONNECT"));
    const std::string bytes = random_bytes(1000);
    desk.a.send(bytes);
    EXPECT_TRUE(receives(desk.a, bytes));
}

}  // namespace
