// Dialling as the exchange sees it. ATD takes a different path when a persistence process answers, so both are tried.
#include "tests/support/call.h"
#include "tests/support/lines.h"

namespace {

using namespace test;
using Kind = rig::ExchangeEvent::Kind;

class Dialling : public testing::TestWithParam<bool>, public Desk {
protected:
    Dialling() : Desk(default_line, 1, {.registry = GetParam()}) { exchange.add_subscriber(290); }

    bool off_hook() { return exchange.jack(a.number).off_hook(); }

    // The events on the modem's line since the last call.
    std::vector<rig::ExchangeEvent> take_events() {
        std::vector<rig::ExchangeEvent> events;
        for (; seen_ < exchange.log().size(); ++seen_)
            if (exchange.log()[seen_].number == a.number) events.push_back(exchange.log()[seen_]);
        return events;
    }

    void hang_up() {
        EXPECT_EQ(a.command("ATH"), "OK");
        wait(2_s);
        EXPECT_EQ(exchange.state(a.number), rig::CallState::idle);
    }

private:
    std::size_t seen_ = 0;
};

TEST_P(Dialling, TheExchangeDecodesEveryForm) {
    // clang-format off
    constexpr std::pair<const char*, const char*> cases[] = {
        {"ATDT290;",    "T2T9T0"},
        {"ATDP290;",    "P2P9P0"},
        {"ATTD(29)-0;", "T2T9T0"},
        {"ATD,290;",    "T2T9T0"},
        {"ATDP2T90;",   "P2T9T0"},
        {"ATDS=1",      "T2T9T0"},
    };
    // clang-format on
    // Without a process a number cannot be stored, so there is none to dial.
    const bool stores = GetParam();
    ASSERT_EQ(a.command("AT&Z1=T290;"), stores ? "OK" : "ERROR");
    for (const auto& [command, expected] : cases) {
        if (!stores && std::string_view(command).starts_with("ATDS")) continue;
        SCOPED_TRACE(command);
        EXPECT_TRUE(a.command(command).ends_with("OK"));
        wait(1_s);
        EXPECT_EQ(exchange.state(290), rig::CallState::ringing);
        std::string digits;
        for (const rig::ExchangeEvent& event : take_events()) {
            if (event.digit) digits += {event.kind == Kind::tone_digit ? 'T' : 'P', event.digit};
            if (event.kind != Kind::tone_digit) continue;
            EXPECT_NEAR(rig::to_seconds(event.duration), 0.090, 0.020) << "S11";
        }
        EXPECT_EQ(digits, expected);
        hang_up();
    }
}

TEST_P(Dialling, WithoutDialToneOnlyBlindDiallingGoesAhead) {
    exchange.tones.dial.dbm = -100;
    EXPECT_EQ(a.command("ATDT290", 30_s), "NO DIALTONE");
    wait(2_s);
    EXPECT_FALSE(off_hook());
    EXPECT_EQ(exchange.digits_from(a.number), "");

    for (const char* command : {"ATX0S6=4DT290;", "ATX3DT290;"}) {
        take_events();
        EXPECT_EQ(a.command(command), "OK");
        const auto events = take_events();
        ASSERT_GE(events.size(), 4);
        EXPECT_EQ(events[0].kind, Kind::off_hook);
        EXPECT_EQ(events[1].digit, '2');
        EXPECT_NEAR(rig::to_seconds(events[1].time - events[0].time), 4.4, 0.45) << "S6";
        hang_up();
    }
}

TEST_P(Dialling, AFailedCallSaysWhyAndFreesTheLine) {
    // clang-format off
    constexpr std::pair<const char*, const char*> cases[] = {
        {"ATDT101",       "BUSY"},
        {"ATDP999",       "BUSY"},  // congestion
        {"ATS7=5DT290",   "NO CARRIER"},
        {"ATX2S7=8DT101", "NO CARRIER"},
    };
    // clang-format on
    for (const auto& [command, result] : cases) {
        EXPECT_EQ(a.command(command, 30_s), result) << command;
        wait(2_s);
        EXPECT_FALSE(off_hook()) << command;
    }
}

TEST_P(Dialling, AKeyAbortsItAtAnyPoint) {
    for (Duration after = 300_ms; after < 7_s; after = after + 730_ms) {
        a.send("ATDP290\r");
        wait(after);
        a.send("x");
        EXPECT_NE(a.result(3_s), "") << after.milliseconds();
        wait(2_s);
        EXPECT_FALSE(off_hook()) << after.milliseconds();
    }
    EXPECT_EQ(a.command("ATDT101", 30_s), "BUSY");
}

TEST_P(Dialling, AFlashDoesNotClearTheCall) {
    ASSERT_EQ(a.command("ATDT290,!;"), "OK");
    wait(1_s);
    const auto events = take_events();
    ASSERT_EQ(events.back().kind, Kind::flash) << exchange.transcript();
    EXPECT_NEAR(rig::to_seconds(events.back().duration), 0.5, 0.05);
    EXPECT_TRUE(off_hook());
}

// With X7 each cycle of ring-back is reported. The country's own cadence and the common ones count; a cadence that some
// network uses for something else does not, and neither is taken for busy.
TEST(Ringback, IsReportedOnlyForARingBackCadence) {
    const struct {
        double on_ms, off_ms;
        const char* results;
    } cases[] = {
        {2000, 4000, "RINGBACK|RINGBACK|NO CARRIER|"},  // the country's
        {1000, 3000, "RINGBACK|RINGBACK|RINGBACK|RINGBACK|NO CARRIER|"},
        {6000, 1000, "NO CARRIER|"},
    };
    for (const auto& [on_ms, off_ms, results] : cases) {
        Desk desk;
        desk.exchange.add_subscriber(290);
        desk.exchange.tones.ring_back.on_ms = on_ms;
        desk.exchange.tones.ring_back.off_ms = off_ms;
        ASSERT_EQ(desk.a.command("ATX7S7=20"), "OK");
        desk.a.send("ATDT290\r");
        desk.clock.run_until([&] { return desk.a.input.find("NO CARRIER") != std::string::npos; }, 30_s);
        const std::string said = joined_lines(desk.a.take_input().substr(std::string_view("ATDT290\r").size()));
        EXPECT_EQ(said, results) << on_ms << "/" << off_ms;
    }
}

INSTANTIATE_TEST_SUITE_P(, Dialling, testing::Bool(),
                         [](const auto& info) { return info.param ? "persistent" : "alone"; });

// The diagnostics say busy, or congestion, only for a tone heard once the modem has started; at W (given time to hear
// the tone) or at @ the call ends before that, and the call-setup step and termination reason keep their first values.
TEST(BusyTone, IsRecordedOnlyWhenTheHandshakeHearsIt) {
    const struct {
        const char* command;
        const char* setup_step;
        const char* termination;
    } cases[] = {
        {"ATDT101", "01=03", "60=31"},
        {"ATDP999", "01=02", "60=01"},
        {"ATS6=10DT101W5", "01=00", "60=01"},
        {"ATDT101@5", "01=00", "60=01"},
    };
    for (const auto& [command, setup_step, termination] : cases) {
        SCOPED_TRACE(command);
        Desk desk;
        ASSERT_EQ(desk.a.command(command, 30_s), "BUSY");
        const std::string report = desk.a.command("AT#UD");
        for (const char* item : {" 00=10>", setup_step, termination})
            EXPECT_NE(report.find(item), std::string::npos) << item << " in\n" << report;
    }
}

}  // namespace
