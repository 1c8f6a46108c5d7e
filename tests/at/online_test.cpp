// The AT interface during a call: reports, escapes, DTR, the ways a call ends, and the loop tests.
#include "rig/line/station.h"
#include "tests/support/call.h"
#include "tests/support/dialogue.h"

namespace {

using namespace test;

// Holds calls to one modulation, so that tests can expect exactly "CONNECT 2400". Error control
// stays as it was; tests that must do without it add \N0 in a string of their own.
constexpr const char* v22bis = "AT+MS=V22B,0";

TEST(Online, ReportsComeAheadOfConnectInTheFormAskedFor) {
    Call call(default_line, v22bis);
    // E0 keeps the echo of the dial command out of the transcript, which is compared whole below.
    call.a.command("ATE0W3");
    EXPECT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_EQ(call.a.transcript,
              "\r\n+MCR: V22B\r\n\r\n+MRR: 2400\r\n\r\n+ER: LAPM\r\n\r\n+DR: V44\r\n\r\n+ILRR: 115200\r\n\r\nCONNECT "
              "2400\r\n");

    EXPECT_EQ(call.a.escape(), "OK");
    EXPECT_EQ(call.a.reply_to("ATV0O"), "CONNECT 2400\r\n");
    // One line both escapes and changes the settings: V1 brings the framed words back, and X0 cuts
    // the next "CONNECT 2400" down to a bare CONNECT.
    call.a.send("+++ATV1X0\r");
    call.wait(3_s);
    EXPECT_EQ(call.a.reply_to("ATO"), "\r\nCONNECT\r\n");
}

TEST(Online, OnlyAValidLineAfterThePlusSignsEscapes) {
    for (const char* setting : {"AT+MS=V22B,0", "AT\\N0+MS=V22B,0"}) {
        Call call(default_line, setting);
        ASSERT_EQ(call.dial(), "CONNECT 2400");
        // Each string must reach the far end whole, plus signs included. E2, M4 and &G3 are out of
        // range, &T4 is refused during a call, aT mixes its cases, and the last has only two plus
        // signs.
        for (const std::string data :
             {"x+++ATE2\r", "x+++ATM4\r", "x+++AT&G3\r", "x+++AT&T4\r", "x+++aT\r", "x+++ATI\r", "x++AT\r"}) {
            call.a.send(data);
            EXPECT_TRUE(receives(call.b, data));
        }
        // The failed escapes must also be silent here: neither OK nor ERROR may show among the
        // terminal's data.
        EXPECT_EQ(call.a.take_input(), "");

        // The escape is answered with an OK of its own before the commands behind it give their
        // answers. S2 holds the escape character, and 43 is the code of '+'.
        call.a.send("+++atm3&g2&t0s2?\r");
        EXPECT_TRUE(receives(call.a, "\r\nOK\r\n\r\n043\r\n"));
        call.wait(200_ms);
        expect_refused(call.a, {"ATD102", "ATA", "AT&F", "AT+MS=V21", "AT\\N3", "ATO2", "ATO3"});
        // Data that arrives while the modem is in command state has to be kept and handed over
        // after ATO.
        call.b.send("sent meanwhile");
        call.wait(1_s);
        EXPECT_EQ(call.a.command("ATO"), "CONNECT 2400");
        EXPECT_TRUE(receives(call.a, "sent meanwhile"));
        // Without error control the escape itself crosses the line, so the far terminal is emptied
        // before the data is compared.
        call.b.take_input();
        EXPECT_TRUE(call.carries_both_ways(all_byte_values()));
    }
}

TEST(Online, AKeyTypedWhileTheLinkIsNegotiatedEndsTheCall) {
    // The answerer has no error control, so the caller spends a while looking for it.
    for (const bool typed : {false, true}) {
        Call call(default_line, v22bis);
        ASSERT_EQ(call.b.command("AT\\N0"), "OK");
        call.a.send("ATDT102\r");
        ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));
        call.b.send("ATA\r");
        // The answerer is connected at once, having no link to negotiate, while the caller has
        // still reported nothing; the key typed a second later falls into that gap.
        ASSERT_TRUE(call.b.wait_for("CONNECT 2400\r\n", 30_s));
        call.wait(1_s);
        if (typed) call.a.send("x");
        EXPECT_EQ(call.a.result(30_s), typed ? "NO CARRIER" : "CONNECT 2400");
        call.wait(2_s);
        // The result alone would not show that the line was released, so the exchange is asked as
        // well.
        EXPECT_EQ(call.exchange.state(101), typed ? rig::CallState::idle : rig::CallState::talking) << typed;
    }
}

TEST(Online, GuardTimesEscapeTooAndACallCanFollowAnother) {
    Call call(default_line, v22bis);
    // The second pass dials again with the same two modems, so the hang-up by ATH must leave both
    // fit for another call.
    for (const char* ending : {"ATHS8?", "ATZ"}) {
        ASSERT_EQ(call.dial(), "CONNECT 2400");
        // The silence before the plus signs is the first guard time. The second is the quiet after
        // them, during which the wait for OK runs.
        call.wait(2_s);
        call.a.send("+++");
        EXPECT_EQ(call.a.result(3_s), "OK");
        EXPECT_EQ(call.a.command("ATO1", 30_s), "CONNECT 2400");
        call.b.take_input();
        EXPECT_TRUE(call.carries_both_ways(random_bytes(200)));

        EXPECT_EQ(call.a.escape(), "OK");
        // A command behind H on the same line is still carried out, so S8 is shown and the line
        // ends in OK, whereas ATZ answers NO CARRIER.
        EXPECT_EQ(call.a.command(ending), ending[2] == 'H' ? "002\nOK" : "NO CARRIER");
        EXPECT_TRUE(call.b.wait_for("NO CARRIER"));
        EXPECT_FALSE(call.a.carrier() || call.b.carrier());
        call.wait(2_s);
    }
}

TEST(Online, WhatADtrDropDoesIsChosenByAndD) {
    struct Case {
        const char* setting;
        const char* says;
        bool hangs_up;
    };
    for (const auto& [setting, says, hangs_up] : {Case{"AT&D0", "", false},
                                                  {"AT&D1", "\r\nOK\r\n", false},
                                                  {"AT&D2", "\r\nOK\r\n", true},
                                                  {"AT&D3", "", true}}) {
        Call call(default_line, v22bis);
        call.a.command(setting);
        ASSERT_EQ(call.dial(), "CONNECT 2400");
        for (const Duration low : {30_ms, 200_ms}) {  // the first is shorter than S25
            // On the second pass this shows that the 30 ms drop had no effect; what the 200 ms
            // drop did is checked after the loop.
            EXPECT_EQ(call.a.take_input(), "") << setting;
            call.a.set_dtr(false);
            call.wait(low);
            call.a.set_dtr(true);
            call.wait(1_s);
        }
        // Where the setting keeps the call, this waits the full eight seconds in vain. &D1 and &D2
        // both say OK, so only the far end tells them apart.
        EXPECT_EQ(call.b.wait_for("NO CARRIER", 8_s), hangs_up) << setting;
        EXPECT_EQ(call.a.take_input(), says) << setting;
    }
}

TEST(Online, ATerminalThatLagsStillGetsAllItsDataBeforeNoCarrier) {
    Call call(default_line, "AT+MS=V32B,0");
    ASSERT_EQ(call.dial(), "CONNECT 14400");
    // More than the tty takes before it drops RTS, so that the end of it is still in the modem.
    const std::string data = random_bytes(4800);
    call.b.stall(true);
    call.a.send(data);
    // 4800 bytes are 38400 bits, under three seconds at 14400 bit/s, so the data has long crossed
    // the line when DTR drops and what is left of it waits in the receiving modem.
    call.wait(15_s);
    call.a.set_dtr(false);
    call.wait(10_s);
    call.b.stall(false);
    EXPECT_TRUE(receives(call.b, data + "\r\nNO CARRIER\r\n"));
}

TEST(Online, BufferedDataIsSentBeforeHangingUpOnlyIfAsked) {
    for (const bool deliver : {true, false}) {
        Call call(default_line, v22bis);
        call.a.command(deliver ? "AT+ETBM=1" : "AT+ETBM=0");
        ASSERT_EQ(call.dial(), "CONNECT 2400");
        const std::string data = random_bytes(800);
        call.a.send(data);
        // DTR falls right behind the data. 800 bytes need more than two seconds at 2400 bit/s, and
        // random bytes do not compress, so most of them are still unsent.
        call.a.set_dtr(false);
        call.wait(15_s);
        // With +ETBM=0 the far end may have received some of the data; the test asks only that it
        // did not get all of it followed by NO CARRIER.
        EXPECT_EQ(call.b.take_input() == data + "\r\nNO CARRIER\r\n", deliver);
    }
}

TEST(Online, RequiredCompressionThatIsNotAgreedEndsTheCall) {
    Call call(default_line, v22bis);
    call.a.command("AT+DS=3,1");
    // Both kinds of compression are switched off at the far end, so the caller, which insists on
    // one, finds nothing to agree on.
    call.b.command("AT+DS=0;+DS44=0");
    EXPECT_EQ(call.dial(), "NO CARRIER");
}

TEST(Online, Y1HoldsTheLineForTheTimeOfALongSpace) {
    Call call(default_line, "AT\\N0Y1+MS=V22B,0");
    ASSERT_EQ(call.dial(), "CONNECT 2400");
    call.a.set_dtr(false);
    // Together the two waits place the OK between 2.5 and 3.5 seconds after the drop: hanging up
    // at once would fail the first, and holding on too long the second.
    EXPECT_EQ(call.a.result(2500_ms), "");
    EXPECT_EQ(call.a.result(1_s), "OK");
    EXPECT_NE(call.a.command("AT#UD").find(" 60=34"), std::string::npos);
}

TEST(Online, AfterSynchronousDiallingCtsFollowsRts) {
    Call call(default_line, "AT\\N0+MS=V22B,0");
    call.a.command("ATS25=1S27=65&D0");
    ASSERT_EQ(call.dial(), "CONNECT 2400");
    call.wait(2_s);
    // RTS goes up, down and up again, so a CTS stuck at either level fails.
    for (const bool rts : {true, false, true}) {
        call.a.tty.set_modem_lines(platform::modem_line::rts, rts);
        call.wait(100_ms);
        EXPECT_EQ((call.a.tty.modem_lines() & platform::modem_line::cts) != 0, rts);
    }
    call.a.set_dtr(false);  // in this mode even &D0 hangs up
    EXPECT_TRUE(call.b.wait_for("NO CARRIER"));
}

TEST(Calling, AKeyOrS7EndsAnAttempt) {
    Call call;
    call.a.command("AT");
    call.a.send("ATD102\r");
    call.wait(4_s);
    call.a.send("x");
    EXPECT_EQ(call.a.result(3_s), "NO CARRIER");
    call.wait(9_s);
    // S7 is set on the line that dials and must already hold for that attempt, which ends within
    // nine seconds. The next line does the same for answering with nobody calling.
    EXPECT_EQ(call.a.command("ATS7=5D102", 9_s), "NO CARRIER");
    EXPECT_EQ(call.a.command("ATS7=3A", 6_s), "NO CARRIER");
}

TEST(Calling, ASemicolonReturnsToTheCommandLineOffHook) {
    Call call(default_line, v22bis);
    EXPECT_EQ(call.a.command("ATD1;S8?"), "002\nOK");
    EXPECT_EQ(call.exchange.state(101), rig::CallState::dialling);
    // The 1 dialled before the semicolon still counts, so these two digits complete 102, the other
    // modem's number.
    EXPECT_EQ(call.dial("ATD02"), "CONNECT 2400");
}

TEST(Calling, ModifiersHoldTheDiallingUp) {
    struct Case {
        const char* line;
        Duration between_digits;  // at least, and not a second more
    };
    // The gaps follow from the lines: punctuation adds none, two commas at S8=1 make 2 s, W
    // without a tone lasts S6=3 s, and @ listens for 5 s. In the last line the # is dropped, as
    // the pulse dialling chosen by P has no such digit.
    for (const auto& [line, between_digits] : {Case{"ATD1-(2;", 100_ms},
                                               {"ATS8=1D1,,2;", 2_s},
                                               {"ATS6=3D1W2;", 3_s},  // no second dial tone comes
                                               {"ATX0D1W2;", 2_s},
                                               {"ATD1@2;", 5_s},
                                               {"ATDP1#T2;", 700_ms}}) {
        Desk desk;
        EXPECT_EQ(desk.a.command(line), "OK");
        // Stops here on a wrong number, since the gap below is taken between the last two entries
        // of the exchange's log.
        ASSERT_EQ(desk.exchange.digits_from(101), "12") << line;
        const auto& log = desk.exchange.log();
        const Duration gap = rig::to_duration(log.back().time - log[log.size() - 2].time);
        EXPECT_TRUE(gap >= between_digits && gap < between_digits + 1_s) << line << ": " << gap.milliseconds();
    }
    Desk desk;
    // 101 is the desk's own number, so the stored number is shown, dialled and found busy.
    expect_dialogue(desk.a, {{"AT&Z2=101@5"}, {"ATDS=2", "101@5\nBUSY"}});
}

TEST(Calling, RingingThatNeverStopsIsNoQuietAnswer) {
    Desk desk;
    // This subscriber does nothing when called, so the exchange rings it until the caller gives
    // up.
    rig::Station unanswered(desk.exchange.add_subscriber(202), [](auto, auto) {});
    EXPECT_EQ(desk.a.command("ATS7=20DT202@", 40_s), "NO ANSWER");
    EXPECT_EQ(desk.exchange.digits_from(101), "202");
    // The attempt has to last for all of S7's 20 seconds; the pauses between rings must not
    // satisfy the @ before that. The upper bound leaves six seconds for dialling.
    EXPECT_GT(desk.now(), 20_s);
    EXPECT_LT(desk.now(), 26_s);
}

TEST(Calling, StartUpIsIndicatedToAHostThatAsks) {
    Call call(default_line, "AT+A8E=6,5;+MS=V34");
    EXPECT_TRUE(call.dial().starts_with("CONNECT"));
    for (const char* indication : {"\r\n+A8A: 01\r\n", "\r\n+A8M: ", "\r\n+A8J: 001\r\n"})
        EXPECT_NE(call.a.transcript.find(indication), std::string::npos) << call.a.transcript;
    EXPECT_NE(call.b.transcript.find("\r\n+A8I: C1\r\n"), std::string::npos) << call.b.transcript;
}

// A 2100 Hz tone that turns out to be a plain answer tone ends V.8, and the call goes on without it; #UD keeps why.
TEST(Calling, AnAnswerToneWithoutV8IsKeptAsTheCause) {
    Call call(default_line, "AT+A8E=6,0");
    // Only the answerer gives up V.8; the caller still tries it, and reports 02 where the V.8 call
    // in the test above gave 01.
    ASSERT_EQ(call.b.command("AT+A8E=0,0"), "OK");
    ASSERT_TRUE(call.dial().starts_with("CONNECT"));
    EXPECT_NE(call.a.transcript.find("\r\n+A8A: 02\r\n"), std::string::npos) << call.a.transcript;
    ASSERT_EQ(call.a.escape(), "OK");
    const std::string report = call.a.command("AT#UD");
    // The closing bracket is part of the match, so a longer number that begins with 42 would not
    // pass.
    EXPECT_NE(report.find(" 60=42>"), std::string::npos) << report;
}

TEST(Calling, InSynchronousMode2DtrDialsTheStoredNumberAndHangsUp) {
    Desk desk;
    desk.a.command("AT&Z=55");
    // DTR is lowered before S27 selects the mode, so that raising it afterwards is the change that
    // dials the stored number.
    desk.a.set_dtr(false);
    desk.a.command("ATS27=66");
    desk.wait(200_ms);
    desk.a.set_dtr(true);
    desk.wait(3_s);
    desk.a.set_dtr(false);
    EXPECT_EQ(desk.a.result(3_s), "OK");
    EXPECT_EQ(desk.exchange.digits_from(101), "55");
}

TEST(Calling, TheRolesCanBeReversed) {
    Call call(default_line, v22bis);
    call.a.send("ATD102R\r");
    ASSERT_TRUE(call.b.wait_for("RING\r\n"));
    // With the R the caller takes the answering side, so the called modem goes off hook with H1
    // and originates with O instead of using ATA.
    EXPECT_EQ(call.b.command("ATH1O", 30_s), "CONNECT 2400");
    EXPECT_EQ(call.a.result(), "CONNECT 2400");
}

// S16 shows the test that runs, and a test changes no bit of S16 but its own.
TEST(LoopTest, TheAnalogLoopReturnsWhatIsTyped) {
    Desk desk;
    expect_dialogue(desk.a, {{v22bis}, {"ATS16=192"}, {"AT&T1", "CONNECT 2400"}});
    desk.a.send("round and round");
    EXPECT_TRUE(receives(desk.a, "round and round", 2_s));
    EXPECT_EQ(desk.a.escape(), "OK");
    // 192 is 128 + 64 and 129 is 128 + 1: bit 7 is kept, bit 6 has gone, and bit 0 stands for the
    // running loop. ATO goes back to the loop as it would to a call.
    expect_dialogue(desk.a, {{"ATS16?", "129\nOK"}, {"AT&T1", "ERROR"}, {"ATO", "CONNECT 2400"}});
    desk.wait(1_s);
    EXPECT_EQ(desk.a.escape(), "OK");
    expect_dialogue(desk.a, {{"AT&T0"}, {"ATS16?", "000\nOK"}});
}

// An analog loop needs the line: during a call it is refused, and the call goes on.
TEST(LoopTest, AnAnalogLoopIsRefusedDuringACall) {
    Call call(default_line, v22bis);
    ASSERT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_EQ(call.a.escape(), "OK");
    expect_refused(call.a, {"AT&T1", "AT&T8A"});
    // The refused tests must leave no bit set in S16, as if one were running.
    EXPECT_EQ(call.a.command("ATS16?"), "000\nOK");
    EXPECT_EQ(call.a.command("ATO"), "CONNECT 2400");
    EXPECT_TRUE(receives(call.b, "+++AT\r"));  // without error control the escape crosses the line
    EXPECT_TRUE(call.carries_both_ways("still there"));
}

TEST(LoopTest, TheCommandsThatEndACallEndALoopAndTheLineGoesOn) {
    for (const auto& [ending, answer] : {std::pair{"AT&T0", "OK"}, {"ATHS16?", "000\nOK"}, {"ATZ", "OK"}}) {
        Desk desk;
        expect_dialogue(desk.a, {{v22bis}, {"AT&T1", "CONNECT 2400"}});
        EXPECT_EQ(desk.a.escape(), "OK");
        EXPECT_EQ(desk.a.command(ending), answer) << ending;
        desk.wait(2_s);
        EXPECT_EQ(desk.exchange.state(101), rig::CallState::idle) << ending;
        // The modulation is given again because ATZ resets the settings.
        EXPECT_EQ(desk.a.command(std::string(v22bis) + ";&T1"), "CONNECT 2400") << ending << ": the loop runs again";
    }
}

TEST(LoopTest, AKeyPressedWhileTheLoopIsSetUpEndsIt) {
    // S14 bit 7 is the role the loop takes.
    for (const auto& [line, role] :
         {std::pair{"AT&T1A", "010"}, {"AT&T1O", "138"}, {"AT&T8A", "010"}, {"AT&T8", "138"}}) {
        Desk desk;
        desk.a.command(v22bis);
        desk.a.send(std::string(line) + "\r");
        // Short enough that the key arrives before the loop connects.
        desk.wait(300_ms);
        desk.a.send("x");
        EXPECT_EQ(desk.a.result(10_s), "NO CARRIER") << line;
        // 138 is 128 + 10, so bit 7 is set for &T1O and for &T8 without a letter; with A it is
        // clear and 10 remains. S16 at 000 shows that no test is left running.
        EXPECT_EQ(desk.a.command("ATS14?S16?"), std::string(role) + "\n000\nOK") << line;
    }
}

TEST(LoopTest, AFarEndsLoopIsGrantedOnlyOutsideACall) {
    Call call(default_line, "AT\\N0+MS=V22B,0");
    expect_dialogue(call.a, {{"AT&T4S23?", "031\nOK"}, {"AT&T5S23?", "030\nOK"}});
    ASSERT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_EQ(call.a.escape(), "OK");
    // The second line fails at &T4 and never gets to S23?. The 030 after &T5, which is still
    // accepted, has bit 0 clear: no loop is granted.
    expect_dialogue(call.a, {{"AT&T4", "ERROR"}, {"AT&T4S23?", "ERROR"}, {"AT&T5S23?", "030\nOK"}});
    EXPECT_EQ(call.a.command("ATO"), "CONNECT 2400");
    EXPECT_TRUE(receives(call.b, "+++AT\r"));  // without error control the escape crosses the line
    EXPECT_TRUE(call.carries_both_ways("still there"));
}

TEST(LoopTest, TheSelfTestCountsNoErrorsAndACallWorksAfterIt) {
    Call call(default_line, v22bis);
    // S18=2 limits each test to two seconds and holds for the later lines too, as none of them
    // resets it. The last line keeps V22B, which the call afterwards needs for its 2400.
    for (const char* line : {"AT&FS18=2&T8", "AT+MS=V32B;&T8A", "AT+MS=V22B,0;&T8A", "AT&T8O"}) {
        EXPECT_EQ(call.a.command(line), "OK") << line;
        // The OK above only says that the test has started; the error count and a second OK follow
        // when its time is up.
        EXPECT_TRUE(receives(call.a, "\r\n000\r\n\r\nOK\r\n", 5_s)) << line;
    }
    EXPECT_EQ(call.dial(), "CONNECT 2400");
}

// While a remote loop waits for the far end's grant, a DTR drop with &D2 still ends the call.
TEST(LoopTest, DroppingDtrWhileARemoteLoopIsAwaitedHangsUp) {
    for (const char* test : {"AT&T6\r", "AT&T7\r"}) {
        Call call(default_line, "AT\\N0&D2+MS=V22B,0");
        ASSERT_EQ(call.dial(), "CONNECT 2400");
        EXPECT_EQ(call.a.escape(), "OK");
        // Sent without waiting for a result, as none is due while the request is pending.
        call.a.send(test);
        call.wait(1_s);
        call.a.set_dtr(false);
        EXPECT_TRUE(call.b.wait_for("NO CARRIER", 8_s)) << test;
        // Just the echo and the one OK for the DTR drop: the abandoned test adds no ERROR.
        EXPECT_EQ(call.a.take_input(), std::string(test) + "\r\nOK\r\n") << test;
    }
}

TEST(LoopTest, TheDigitalLoopReturnsTheFarEndsData) {
    Call call(default_line, "AT\\N0+MS=V22B,0");
    ASSERT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_EQ(call.a.escape(), "OK");
    expect_dialogue(call.a, {{"AT&T6", "ERROR"}, {"AT&T3"}});  // the far end never grants a loop
    call.b.take_input();
    call.b.send("there and back");
    // The far end gets back its own words, returned by the loop in the near modem.
    EXPECT_TRUE(receives(call.b, "there and back", 2_s));
    // &T0 ends the loop but not the call, and the modem stays in command state until ATO.
    expect_dialogue(call.a, {{"AT&T0"}, {"ATO", "CONNECT 2400"}});
    EXPECT_TRUE(call.carries_both_ways("and data again"));
}

}  // namespace
