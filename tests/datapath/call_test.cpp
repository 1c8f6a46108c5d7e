// The data path in whole calls between two modems, driven from their ttys.
#include "tests/support/call.h"

#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/lapm/lapm.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/datapath/v80/inband.h"
#include "modem/controller/datapath/v80/v80_ports.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/uart.h"
#include "platform/module.h"
#include "tests/datapath/octets.h"
#include "tests/support/sample_data.h"

namespace {

using namespace test;

constexpr const char* v32bis = "AT+MS=V32B;+ER=1;+DR=1";

// "LAPM V44", from the reports ahead of CONNECT.
std::string protocols(const Terminal& end) {
    const auto report = [&](const std::string& name) {
        const std::size_t at = end.transcript.find(name);
        return at == std::string::npos ? "?" : end.transcript.substr(at + 5, end.transcript.find('\r', at) - at - 5);
    };
    return report("+ER: ") + " " + report("+DR: ");
}

struct DataCall : Call {
    DataCall(const std::string& caller, const std::string& answerer, const ModemOptions& options = {})
        : Call(default_line, v32bis, 1, options, options) {
        EXPECT_EQ(a.command("AT" + caller), "OK");
        EXPECT_EQ(b.command("AT" + answerer), "OK");
    }
    explicit DataCall(const std::string& both, const ModemOptions& options = {}) : DataCall(both, both, options) {}

    testing::AssertionResult connect() {
        const std::string result = dial();
        if (result.starts_with("CONNECT") && answer.starts_with("CONNECT")) return testing::AssertionSuccess();
        return testing::AssertionFailure() << result << " and " << answer;
    }
};

struct Negotiation {
    const char* name;
    const char* caller;
    const char* answerer;
    const char* agreed;
};

class Negotiated : public testing::TestWithParam<Negotiation> {};

TEST_P(Negotiated, IsReportedAndCarriesEveryKindOfData) {
    DataCall call(GetParam().caller, GetParam().answerer, {.shaken = true});
    ASSERT_TRUE(call.connect());
    EXPECT_EQ(protocols(call.a), GetParam().agreed);
    EXPECT_EQ(protocols(call.b), GetParam().agreed);
    EXPECT_TRUE(call.carries_both_ways(mixed_data(12'000, 4000)));
    EXPECT_TRUE(call.hang_up());
}

constexpr Negotiation negotiations[] = {
    {"V44", "", "", "LAPM V44"},
    {"V44LargestDictionaries", "+DS44=3,0,0,2340,4680,140,140,9360,18720", "+DS44=3,0,0,2340,4680,140,140,9360,18720",
     "LAPM V44"},
    {"V42bis", "+DS44=0", "", "LAPM V42B"},
    {"PlainLapm", "", "+DS44=0;+DS=0", "LAPM NONE"},
    {"LapmWithoutDetection", "-J0", "", "LAPM V44"},
    {"Mnp5", "\\N2", "\\N2", "ALT ALT"},
    {"CallerAsksForMnp", "\\N2%C0", "", "ALT NONE"},
    {"AnswererHasOnlyMnp", "", "\\N2", "ALT ALT"},
    {"NoErrorControl", "\\N0", "\\N0", "NONE NONE"},
};
INSTANTIATE_TEST_SUITE_P(DataCall, Negotiated, testing::ValuesIn(negotiations),
                         [](const auto& row) { return row.param.name; });

TEST(DataCall, APlainCallerIsAcceptedAfterTwentySecondsOrRefused) {
    DataCall optional("\\N0", "");
    ASSERT_TRUE(optional.connect());
    EXPECT_EQ(protocols(optional.b), "NONE NONE");
    EXPECT_TRUE(optional.carries_both_ways(all_byte_values()));

    DataCall required("\\N0", "\\N4");
    required.dial();
    EXPECT_EQ(required.answer, "NO CARRIER");
}

TEST(DataCall, WhatIsSentAtOnceFollowsTheFarEndsConnect) {
    DataCall call("");
    call.a.send("ATDT102\r");
    ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));
    call.b.send("ATA\r");
    ASSERT_TRUE(call.b.result().starts_with("CONNECT"));
    call.b.send("login: ");
    ASSERT_TRUE(call.a.result().starts_with("CONNECT"));
    EXPECT_TRUE(receives(call.a, "login: "));
}

// Once the MNP calls below have been disturbed in their set-up.
void connects_and_carries_data(Call& call) {
    const std::string caller = call.a.result(), answerer = call.b.result();
    if (!caller.starts_with("CONNECT") || !answerer.starts_with("CONNECT")) {
        ADD_FAILURE() << caller << " and " << answerer;
        return;
    }
    EXPECT_TRUE(call.carries_both_ways(random_bytes(3000)));
}

// The answerer is the modem linked into the test, and renegotiates its rate soon after the pumps reach data mode: the
// line carries nothing for about a second while MNP sets itself up. Both ends must connect, and carry data.
TEST(DataCall, MnpSetUpOutlastsARenegotiationInItsFirstSecond) {
    using k41::controller::modem_status;
    for (int after_ms : {300, 450, 500, 550}) {
        SCOPED_TRACE(testing::Message() << "after " << after_ms << " ms");
        Call call(default_line, "AT\\N2+MS=V34", 1, {}, {.linked = {{init_module, cleanup_module}}});
        call.a.send("ATDT102\r");
        ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));
        call.b.send("ATA\r");
        ASSERT_TRUE(call.clock.run_until([] { return modem_status == k41::PumpStatus::connected; }, 60_s));
        call.wait(Duration{after_ms * 1000});
        k41::controller::mt_reneg(k41::controller::rx_bit_rate - 2400, false);
        call.wait(100_ms);
        ASSERT_EQ(modem_status, k41::PumpStatus::renegotiating);
        connects_and_carries_data(call);
    }
}

// Nothing acknowledges an LA: a caller whose pump stops passing data soon after its LAs must send them again once it
// passes data. Either the LAs are spoilt on the line and the caller's pump changes rate before its framing has changed,
// or the answerer's rate change takes them and, over a long delay, the caller hears of it only in its data phase.
TEST(DataCall, MnpCallerSendsItsLasAgainAfterARateChangeThatMayHaveTakenThem) {
    using namespace k41::controller;
    const struct {
        double delay_ms;
        bool caller_changes_rate;
    } cases[] = {{5, true}, {40, true}, {120, true}, {400, false}, {600, false}};
    for (const auto& [delay_ms, caller_changes_rate] : cases) {
        SCOPED_TRACE(testing::Message() << delay_ms << " ms each way, "
                                        << (caller_changes_rate ? "caller" : "answerer"));
        rig::LineSettings line = default_line;
        line.delay_ms = delay_ms;
        const ModemOptions linked = {.linked = {{init_module, cleanup_module}}};
        Call call(line, "AT\\N2+MS=V34", 1, caller_changes_rate ? linked : ModemOptions{},
                  caller_changes_rate ? ModemOptions{} : linked);
        call.a.send("ATDT102\r");
        ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));
        call.b.send("ATA\r");
        ASSERT_TRUE(call.clock.run_until([] { return v42_current_mode == DataLinkMode::mnp; }, 60_s));
        v42_info();  // counts from here
        // The caller has the answerer's LR and sends its LAs; or the answerer the caller's, and sends its own.
        ASSERT_TRUE(call.clock.run_until([] { return v42_read_info().frames_received > 0; }, 10_s));
        const Duration delay{static_cast<i64>(delay_ms * 1000)};
        if (caller_changes_rate) {
            call.wait(delay);
            call.exchange.noise_burst(-20, rig::to_ticks(40_ms));
            call.wait(20_ms);
        } else {
            call.wait(delay + delay + 100_ms);  // the LAs arrive in the middle of the burst
            call.exchange.noise_burst(-20, rig::to_ticks(100_ms));
            call.wait(100_ms);
        }
        mt_reneg(rx_bit_rate - 2400, false);
        call.wait(100_ms);
        ASSERT_NE(modem_status, k41::PumpStatus::connected);
        connects_and_carries_data(call);
    }
}

class Reliable : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(Reliable, LosesNothingToNoiseDropOutsOrARetrain) {
    DataCall call(GetParam().second);
    ASSERT_TRUE(call.connect());
    const std::string forth = mixed_data(40'000, 3000), back = random_bytes(20'000);
    call.a.send(forth);
    call.b.send(back);
    for (int hit = 0; hit < 4; ++hit) {
        call.wait(1300_ms);
        hit % 2 ? call.exchange.drop_out(rig::to_ticks(30_ms)) : call.exchange.noise_burst(-25, rig::to_ticks(20_ms));
    }
    EXPECT_TRUE(receives(call.b, forth));
    EXPECT_TRUE(receives(call.a, back));

    // A burst this long makes the modems retrain, with data under way.
    call.a.send(back);
    call.b.send(forth);
    call.wait(1_s);
    call.exchange.noise_burst(-20, rig::to_ticks(3_s));
    EXPECT_TRUE(receives(call.b, back, 60_s));
    EXPECT_TRUE(receives(call.a, forth));
    ASSERT_EQ(call.a.escape(), "OK");
    const std::string report = call.a.command("AT#UD");
    ASSERT_NE(report.find(" 32="), report.npos);
    EXPECT_FALSE(report.find(" 32=00") != report.npos && report.find(" 33=00") != report.npos) << "no retrain";
}

INSTANTIATE_TEST_SUITE_P(DataCall, Reliable,
                         testing::Values(std::pair{"SelectiveReject", ""}, std::pair{"Reject", "+ESR=0;+DS44=0"},
                                         std::pair{"Mnp", "\\N2"}),
                         [](const auto& row) { return row.param.first; });

class FlowControl : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// Far more is sent than all the buffers on the way can hold, so the stall has to reach the sender.
TEST_P(FlowControl, StalledReadersStopTheSendersAndLoseNothing) {
    DataCall call(GetParam().second);
    const bool hardware = std::string_view(GetParam().second).ends_with("2,2");
    if (!hardware) call.a.use_xon_xoff(), call.b.use_xon_xoff();
    ASSERT_TRUE(call.connect());
    const std::string text = prose(80'000);
    for (Terminal* end : {&call.a, &call.b}) end->stall(true), end->send(text);
    call.wait(15_s);
    const std::size_t unsent = call.a.unsent();
    call.wait(10_s);
    EXPECT_GT(unsent, 0u);
    EXPECT_EQ(call.a.unsent(), unsent);
    const auto clear_to_send = [&] { return (call.a.tty.modem_lines() & platform::modem_line::cts) != 0; };
    if (hardware) {
        EXPECT_FALSE(clear_to_send());
    }

    for (Terminal* end : {&call.a, &call.b}) end->stall(false);
    for (Terminal* end : {&call.a, &call.b}) EXPECT_TRUE(receives(*end, text));
    EXPECT_TRUE(clear_to_send());
}

// XOFF and XON from the host are the modem's to obey, and never reach the far end, with error control or without.
TEST(DataCall, TheHostsFlowCharactersStayWithTheModem) {
    for (const char* setting : {"+IFC=1,1", "\\N0+IFC=1,1"}) {
        DataCall call(setting);
        ASSERT_TRUE(call.connect());
        call.wait(1_s);
        call.a.send(
            "abc\x13"
            "def\x11"
            "ghi");
        EXPECT_TRUE(receives(call.b, "abcdefghi")) << setting;
        call.wait(1_s);
        EXPECT_EQ(call.b.take_input(), "") << setting;
    }
}

INSTANTIATE_TEST_SUITE_P(DataCall, FlowControl,
                         testing::Values(std::pair{"Hardware", "+IFC=2,2"}, std::pair{"XonXoff", "+IFC=1,1"},
                                         std::pair{"Mnp", "\\N2+IFC=1,1"}),
                         [](const auto& row) { return row.param.first; });

TEST(DataCall, AnEscapeGivesOneOkAndKeepsWhatArrivesMeanwhile) {
    for (const char* setting : {"", "\\N2"}) {
        DataCall call(setting);
        ASSERT_TRUE(call.connect());
        call.wait(1200_ms);
        call.a.send("+++");
        call.wait(3_s);
        EXPECT_EQ(call.a.take_input(), "\r\nOK\r\n");
        EXPECT_TRUE(receives(call.b, "+++"));

        const std::string text = prose(5000);
        call.b.send(text);
        EXPECT_EQ(call.a.command("AT\\B3"), "OK");
        call.wait(2_s);
        EXPECT_EQ(to_hex(call.b.take_input()), "00");
        EXPECT_EQ(call.a.input, "");

        EXPECT_TRUE(call.a.command("ATO").ends_with("CONNECT 14400"));
        EXPECT_TRUE(receives(call.a, text));
    }
}

TEST(DataCall, SevenBitCharactersGetTheirParityOnTheLine) {
    DataCall call("");
    using namespace platform::control_flag;
    constexpr u32 seven_bits = 0x20;
    platform::Termios settings = call.a.tty.termios();
    settings.control_flags = (settings.control_flags & ~character_size) | seven_bits | parity;
    call.a.tty.set_termios(settings);
    ASSERT_TRUE(call.connect());
    call.a.send(from_hex("01 03 83"));
    call.b.send(from_hex("81 03"));
    EXPECT_TRUE(receives(call.b, from_hex("81 03 03")));
    EXPECT_TRUE(receives(call.a, from_hex("01 03")));
}

TEST(DataCall, EtbmSendsWhatIsBufferedBeforeHangingUp) {
    DataCall call("+ETBM=1,1");
    ASSERT_TRUE(call.connect());
    const std::string data = random_bytes(900);
    call.a.send(data + "+++ATH\r");
    EXPECT_TRUE(receives(call.b, data));
    EXPECT_TRUE(call.b.wait_for("NO CARRIER", 30_s));
}

TEST(DataCall, SynchronousFramesArriveWithTheirShielding) {
    DataCall call("\\N6");
    ASSERT_TRUE(call.connect());
    const std::string flag = from_hex("19 B1");
    for (Terminal* end : {&call.a, &call.b}) {
        EXPECT_TRUE(end->wait_for(from_hex("19 BE 26 26")));
        end->send(flag);
    }
    for (Terminal* end : {&call.a, &call.b}) ASSERT_TRUE(end->wait_for(from_hex("19 B2") + flag));

    const std::string long_frame = prose(3000) + flag;
    call.a.send(from_hex("01 19 A0 19 A1 19 5C 19 76 7E FF 19 A4 19 AF") + flag + flag + long_frame);
    EXPECT_TRUE(
        receives(call.b, from_hex("01 19 A0 19 A1 19 5C 19 76 7E FF 19 5C 19 76 19 A1 19 A0") + flag + long_frame));

    call.a.send(from_hex("19 BB"));
    call.wait(500_ms);
    call.a.take_input();
    EXPECT_TRUE(call.a.command("ATO").ends_with("CONNECT 14400"));
    call.a.send("again" + flag);
    EXPECT_TRUE(receives(call.b, "again" + flag));

    // So do the escapes of every other mode, timed or not; what the host typed is data all the same.
    call.wait(1500_ms);
    call.a.send("+++");
    EXPECT_EQ(call.a.result(3_s), "OK");
    EXPECT_TRUE(call.a.command("ATO").ends_with("CONNECT 14400"));
    EXPECT_EQ(call.a.escape(), "OK");
    EXPECT_TRUE(call.a.command("ATO").ends_with("CONNECT 14400"));
    call.a.send("more" + flag);
    EXPECT_TRUE(receives(call.b, "++++++AT\rmore" + flag));

    call.a.send(from_hex("19 BA"));
    EXPECT_TRUE(call.b.wait_for("CARRIER", 30_s));
}

// The caller is the modem linked into the test, so that it can be given what no tty and no pump of ours produces.
struct OpenCall : Call {
    OpenCall(const std::string& caller, const std::string& answerer)
        : Call(default_line, v32bis, 1, {.linked = {{init_module, cleanup_module}}}) {
        EXPECT_EQ(a.command("AT" + caller), "OK");
        EXPECT_EQ(b.command("AT" + answerer), "OK");
    }
};

struct FramedCall : OpenCall {
    explicit FramedCall(const std::string& setting = "\\N6") : OpenCall(setting, setting) {
        dial();
        for (Terminal* end : {&a, &b}) end->send(from_hex("19 B1"));
        for (Terminal* end : {&a, &b}) EXPECT_TRUE(end->wait_for(from_hex("19 B2 19 B1")));
    }

    bool reports(Terminal& end, const char* hex) { return end.wait_for(from_hex(hex), 30_s); }
};

// V.80's transparency codes, as its table gives them: the data octets that follow EM and each code.
TEST(SynchronousCall, EveryTransparencyCodeStandsForItsOctets) {
    const std::pair<u8, std::string> codes[] = {
        {0x5C, "19"},    {0x76, "99"},    {0xA0, "11"},    {0xA1, "13"},    {0x5D, "19 19"},
        {0x77, "99 99"}, {0xA2, "11 11"}, {0xA3, "13 13"}, {0xA4, "19 99"}, {0xA5, "19 11"},
        {0xA6, "19 13"}, {0xA7, "99 19"}, {0xA8, "99 11"}, {0xA9, "99 13"}, {0xAA, "11 19"},
        {0xAB, "11 99"}, {0xAC, "11 13"}, {0xAD, "13 19"}, {0xAE, "13 99"}, {0xAF, "13 11"},
    };
    // The modem sends the host each of the four octets with its one-octet code.
    const auto shielded = [&](const std::string& octets) {
        std::string out;
        for (char octet : octets) {
            for (int single = 0; single < 4; ++single) {
                if (from_hex(codes[single].second)[0] == octet) out += {'\x19', static_cast<char>(codes[single].first)};
            }
        }
        return out;
    };
    std::string sent, expected;
    for (const auto& [code, octets] : codes) {
        sent += {'\x19', static_cast<char>(code), '-'};
        expected += shielded(from_hex(octets)) + '-';
    }
    FramedCall call;
    const std::string flag = from_hex("19 B1");
    call.a.send(sent + flag);
    EXPECT_TRUE(receives(call.b, expected + flag));
}

TEST(SynchronousCall, TheHostAbortsHuntsAndLeavesFraming) {
    FramedCall call;
    call.a.send(std::string(100, 'x') + from_hex("19 B2 41 42 43 19 B1"));
    EXPECT_TRUE(call.reports(call.b, "19 B0 41 42 43 19 B1"));
    // A hunt is about what arrives: what the host sends behind it waits for its end, and then goes.
    call.a.send(from_hex("19 B3") + "after" + from_hex("19 B1"));
    EXPECT_TRUE(call.reports(call.a, "19 B2 19 B1"));
    EXPECT_TRUE(call.reports(call.b, "61 66 74 65 72 19 B1"));
    call.a.send(from_hex("19 B0"));
    EXPECT_TRUE(call.reports(call.a, "19 B4"));
}

// The count goes seven bits to an octet, each shifted up by one, so that neither octet can be taken for EM.
TEST(SynchronousCall, AfterAnUnderrunDataIsCountedAndDiscardedUntilResumed) {
    for (const auto& [discarded, count] : {std::pair{from_hex("01 02 03 19 B1"), "0A 00"},
                                           {from_hex("01 19 19 B1"), "08 00"},
                                           {std::string(200, 'x'), "90 02"}}) {
        SCOPED_TRACE(to_hex(discarded).substr(0, 20));
        FramedCall call;
        k41::controller::v80_rx_int({{}, k41::RxWindowStatus::underrun});
        EXPECT_TRUE(call.reports(call.a, "19 B4"));
        call.a.send(discarded + from_hex("19 B7 41 42 43 19 B1"));
        EXPECT_TRUE(call.reports(call.a, (std::string("19 B9 ") + count).c_str()));
        EXPECT_TRUE(receives(call.b, from_hex("41 42 43 19 B1")));
    }
}

// The framed-idle setting is kept, but the line between frames carries flags whatever it says: a hunting far end
// stops at the next flag, before any frame comes.
TEST(SynchronousCall, TheLineBetweenFramesCarriesFlagsWhateverTheIdleSetting) {
    FramedCall call;
    call.a.send(from_hex("19 BB"));
    EXPECT_EQ(call.a.result(2_s), "OK");
    EXPECT_EQ(call.a.command("AT+ESA=0,1"), "OK");
    EXPECT_TRUE(call.a.command("ATO").ends_with("CONNECT 14400"));
    call.wait(200_ms);
    call.b.take_input();
    call.b.send(from_hex("19 B3"));
    call.wait(500_ms);
    EXPECT_EQ(call.b.take_input(), from_hex("19 B2 19 B1"));
    call.a.send("next" + from_hex("19 B1"));
    EXPECT_TRUE(receives(call.b, "next" + from_hex("19 B1")));
}

TEST(SynchronousCall, OverrunsAreReportedEachWay) {
    FramedCall call;
    for (u8 octet : from_hex("19 19 A0")) k41::controller::dte_rx_char(octet);  // the doubled EM counts too
    for (int i = 0; i < 1030; ++i) k41::controller::dte_rx_char('x');
    EXPECT_TRUE(call.reports(call.a, "19 B5"));
    call.a.send(from_hex("19 B7"));
    EXPECT_TRUE(call.reports(call.a, "19 B9 12 00"));

    k41::controller::v80_rx_int({octets_of(std::string(1100, 'y')), k41::RxWindowStatus::data});
    EXPECT_TRUE(call.reports(call.a, "79 19 B6"));
    call.wait(500_ms);
    EXPECT_EQ(call.a.input, "");
}

// After an overrun on the host's side the line still carries whole frames, and the host's resume does not cut one.
TEST(SynchronousCall, AResumeWithoutAnUnderrunLeavesTheFrameOnTheLineWhole) {
    FramedCall call;
    const std::string frame = std::string(1000, 'x') + from_hex("19 B1");
    for (char octet : frame + std::string(30, 'y')) k41::controller::dte_rx_char(octet);
    EXPECT_TRUE(call.reports(call.a, "19 B5"));
    call.wait(100_ms);
    call.a.send(from_hex("19 B7"));
    EXPECT_TRUE(receives(call.b, frame));
}

TEST(SynchronousCall, ARetrainIsAnnouncedAndEndsWithTheNewRates) {
    FramedCall call;
    call.b.send(from_hex("19 BC"));  // V.32bis does not renegotiate to the rate that it has
    call.wait(1_s);
    call.a.send(from_hex("19 BD"));
    EXPECT_TRUE(call.reports(call.b, "19 BD"));
    for (Terminal* end : {&call.a, &call.b}) EXPECT_TRUE(call.reports(*end, "19 BE 26 26"));
}

TEST(SynchronousCall, SoIsARenegotiation) {
    FramedCall call("\\N6+MS=V34");
    call.wait(2_s);
    call.a.send(from_hex("19 BC"));
    EXPECT_TRUE(call.reports(call.b, "19 BC"));
    for (Terminal* end : {&call.a, &call.b}) EXPECT_TRUE(call.reports(*end, "19 BE"));
}

TEST(SynchronousCall, TheHostLimitsTheRates) {
    FramedCall call("\\N6+MS=V34");
    call.a.send(from_hex("19 BE 26 24 19 BD"));
    EXPECT_TRUE(call.reports(call.a, "19 BE 24"));
}

TEST(DataCall, ABreakCanAbandonALinkThatIsBeingSetUp) {
    using namespace k41::controller;
    OpenCall call("", "\\N0");
    call.a.send("ATDT102\r");
    ASSERT_TRUE(call.b.wait_for("RING\r\n", 30_s));
    ASSERT_TRUE(call.b.command("ATA", 60_s).ends_with("CONNECT 14400"));
    call.wait(1_s);
    slU = true;
    system_rcv_terminal_break(0, 0);
    EXPECT_EQ(call.a.result(1_s), "OK");
    EXPECT_EQ(call.a.command("ATO"), "ERROR");
    EXPECT_EQ(call.a.command("ATH"), "OK");
    EXPECT_FALSE(slU);
}

// A TEST frame that LAPM's far end echoes; without LAPM there is no such test.
TEST(DataCall, ALoopbackTestFrameComesBackOverLapm) {
    using namespace k41::controller;
    OpenCall call("", "");
    call.dial();
    EXPECT_EQ(v42_test(octets_of("are you there")), LapmTestStatus::running);
    call.wait(2_s);
    EXPECT_EQ(v42_test_status(), LapmTestStatus::echoed);
    EXPECT_EQ(call.a.escape(), "OK");
    EXPECT_EQ(call.a.command("ATH"), "OK");
    EXPECT_EQ(v42_test_status(), LapmTestStatus::unavailable);
    EXPECT_EQ(v42_test(octets_of("anyone")), LapmTestStatus::unavailable);
}

TEST(DataCall, BreaksKeepTheirPlaceInTheData) {
    using namespace k41::controller;
    {
        OpenCall buffered("\\N0", "\\N0");
        buffered.dial();
        dce_rx_buffer.write(octets_of("before"));
        v42_lbrk();
        buffered.b.send("after");
        EXPECT_TRUE(receives(buffered.a, std::string("before") + '\0' + "after"));
    }
    OpenCall reliable("", "");
    reliable.dial();
    reliable.a.send("before");
    k41::UART_start_dte_break();
    dte_special_int();
    reliable.wait(200_ms);
    k41::UART_stop_dte_break();
    dte_special_int();
    reliable.a.send("after");
    EXPECT_TRUE(receives(reliable.b, std::string("before") + '\0' + "after"));
}

// The caller watches for MNP's frames while the answerer, which has no protocol, sends plain characters.
struct WatchedCall : OpenCall {
    WatchedCall() : OpenCall("-J0+ES=4,0", "\\N0") {
        a.send("ATDT102\r");
        EXPECT_TRUE(b.wait_for("RING\r\n", 30_s));
        b.send("ATA\r");
        EXPECT_TRUE(b.result().starts_with("CONNECT"));
        wait(1_s);
        k41::controller::line_isr_mode = k41::controller::LineIsrMode::async_mnp;
        k41::controller::line_port_reinit();
    }
};

TEST(DataCall, ACharacterOrTwoHundredEndTheWaitForAProtocol) {
    using namespace k41::controller;
    for (u8 watch : {fall_back_on_character, fall_back_on_200_characters}) {
        WatchedCall call;
        line_autoreliable_fallback({.flags = watch, .character = '\r'});
        const std::string text(199, 'x');
        call.b.send(text);
        EXPECT_EQ(call.a.result(2_s), "");
        call.b.send("\r");
        EXPECT_EQ(call.a.result(2_s), "CONNECT 14400");
        if (watch == fall_back_on_200_characters) {
            EXPECT_TRUE(receives(call.a, text + "\r"));
        }
    }
}

// A watch that is armed again, as a new start-up does, counts from nothing, and what the last one gathered never
// reaches the terminal.
TEST(DataCall, AWatchArmedAgainForgetsWhatTheLastOneGathered) {
    using namespace k41::controller;
    WatchedCall call;
    line_autoreliable_fallback({.flags = fall_back_on_200_characters});
    call.b.send(std::string(100, 'y'));
    call.wait(1_s);
    line_autoreliable_fallback({.flags = fall_back_on_200_characters});
    const std::string text(200, 'x');
    call.b.send(text.substr(1));
    EXPECT_EQ(call.a.result(2_s), "");
    call.b.send("x");
    EXPECT_EQ(call.a.result(2_s), "CONNECT 14400");
    EXPECT_TRUE(receives(call.a, text));
}

// The stream has no octet boundaries, so the pattern may arrive at any bit.
TEST(DataCall, ATransparentStreamArrivesToItsLastBit) {
    DataCall call("\\N6");
    ASSERT_TRUE(call.connect());
    call.wait(500_ms);
    call.b.take_input();
    call.a.send(from_hex("00 00 00 00 00 19 A0"));
    call.wait(500_ms);

    std::string bits;
    const std::string received = call.b.take_input();
    for (std::size_t i = 0; i < received.size(); ++i) {
        const u8 octet = received[i] == 0x19 ? k41::controller::v80_unshield(received[++i])[0] : received[i];
        for (int bit = 0; bit < 8; ++bit) bits += '0' + (octet >> bit & 1);
    }
    EXPECT_NE(bits.find("11" + std::string(40, '0') + "1000100011"), bits.npos);
}

}  // namespace
