// Dialling, progress tones and ringing, between one modem and the exchange.
#include "tests/support/call.h"

namespace {

using namespace test;

TEST(LineSignals, TonesAndPulsesReachTheExchange) {
    // The semicolon brings the modem back to command mode after the last digit, so the answer is
    // OK while the far telephone still rings.
    for (const char* dial : {"ATDT290;", "ATDP290;"}) {
        Desk desk;
        desk.exchange.add_subscriber(290);
        EXPECT_EQ(desk.a.command(dial), "OK");
        desk.wait(1_s);
        EXPECT_EQ(desk.exchange.digits_from(desk.a.number), "290");
        EXPECT_EQ(desk.exchange.state(290), rig::CallState::ringing);
        for (const rig::ExchangeEvent& event : desk.exchange.log()) {
            // Tone dialling leaves no pulse events, so the length of the break is checked for ATDP
            // alone.
            if (event.kind != rig::ExchangeEvent::Kind::pulse_digit) continue;
            EXPECT_NEAR(rig::to_seconds(event.duration), 0.061, 0.004) << "the break";
        }
    }
}

TEST(LineSignals, ACallThatFailsSaysWhy) {
    Desk desk;
    desk.exchange.add_subscriber(202);
    EXPECT_EQ(desk.a.command("ATDT101", 30_s), "BUSY");
    desk.wait(2_s);
    // Nobody has been given this number, and the modem reports the congestion tone with the same
    // word as the busy tone.
    EXPECT_EQ(desk.a.command("ATDT999", 30_s), "BUSY") << "congestion";
    desk.wait(2_s);
    // S7=20 makes the modem give up after 20 seconds, well within the 40 allowed here.
    EXPECT_TRUE(desk.a.command("ATS7=20DT202", 40_s).starts_with("NO ")) << "nobody answers";
    desk.wait(2_s);
    // A dial tone this faint counts as none. The change lasts as long as the desk, so this case
    // comes last.
    desk.exchange.tones.dial.dbm = -100;
    EXPECT_EQ(desk.a.command("ATDT202", 30_s), "NO DIALTONE");
}

TEST(LineSignals, NoRingIsMissed) {
    Desk desk;
    desk.exchange.add_subscriber(202);
    desk.exchange.place_call(202, desk.a.number);
    for (int ring = 1; ring <= 14; ++ring) ASSERT_TRUE(desk.a.wait_for("RING\r\n", 6500_ms)) << "ring " << ring;
}

TEST(LineSignals, TheCallerIsNamedBetweenTheFirstTwoRings) {
    Desk desk;
    ASSERT_EQ(desk.a.command("AT+VCID=1"), "OK");
    desk.exchange.add_subscriber(202);
    desk.exchange.place_call(202, desk.a.number);
    ASSERT_TRUE(desk.a.wait_for("RING\r\n"));
    EXPECT_TRUE(desk.a.wait_for("NMBR = 202\r\nNAME = K41 RIG\r\n", 4_s));
    EXPECT_TRUE(desk.a.wait_for("RING\r\n", 6_s));
}

}  // namespace
