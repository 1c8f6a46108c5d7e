// The small decisions of the ports: escapes, V.8's menus and the quick-connect watch, overruns in start-stop framing,
// V.80's codes, the hex dump.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "modem/controller/datapath/mnp/async_framing.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/datapath/ports/escape_detector.h"
#include "modem/controller/datapath/ports/hex_dump.h"
#include "modem/controller/datapath/ports/line_service.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/datapath/v80/inband.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/uart.h"
#include "tests/datapath/octets.h"

namespace {

using namespace k41::controller;

// A space is one guard time of silence, and a comma just under. In the result, E is an escape and T starts TIES.
std::string escapes_in(std::string_view typing, u8 escape_char = '+') {
    EscapeDetector detector;
    detector.configure(escape_char, 50);
    std::string found;
    for (char key : typing) {
        if (key != ' ' && key != ',') {
            if (detector.receive(key) != EscapeDetector::Finding::nothing) found += 'T';
            continue;
        }
        for (int tick = 0; tick < (key == ' ' ? 100 : 99); ++tick) found += detector.tick() ? "E" : "";
    }
    return found;
}

TEST(Escape, EachSequenceIsAnsweredByOneMechanism) {
    const std::pair<const char*, const char*> cases[] = {
        {" +++   ", "E"}, {" +,+,+ ", "E"}, {" +++,", ""},    {" +++AT ", "T"}, {"x,+++ ", "T"},
        {" ++++ ", "T"},  {" ++ + ", ""},   {" + +++ ", "E"}, {" ++x+ ", ""},
    };
    for (auto [typing, expected] : cases) EXPECT_EQ(escapes_in(typing), expected) << '"' << typing << '"';
    EXPECT_EQ(escapes_in(" \x80\x80\x80 ", 0x80), "");
}

TEST(V8Octets, AMenuCountsOnceItHasComeTwiceAlike) {
    const std::pair<const char*, const char*> cases[] = {
        {"00 00 E0 C1 45 E0 C1 45 E0 C1", "E0 C1 45"},
        {"E0 C1 45 E0 C1 45", ""},
        {"E0 C1 45 E0 C1 44 E0 C1 45 10 E0", ""},
        {"E0 C1 45 E0 C1 44 10 E0 C1 44 10 E0", "E0 C1 44 10"},
        {"E0 C1 E0 C1 E0", ""},
        {"E0 1 2 3 4 5 6 7 8 9 A B E0 1 2 3 4 5 6 7 8 9 A B E0", "E0 01 02 03 04 05 06 07 08"},
    };
    for (auto [heard, menu] : cases) {
        CM_JM_received = false;
        set_v8_rx_isr_state(V8RxState::waiting);
        v8_rx_int({test::octets_of(test::from_hex(heard)), k41::RxWindowStatus::data});
        EXPECT_EQ(test::to_hex(std::span(V8_rx_msg).first(CM_JM_received ? V8_rx_msg_size : 0)), menu) << heard;
    }
}

TEST(V8Octets, TheQuickConnectWatchKnowsItsTwoPatterns) {
    const std::pair<const char*, bool> cases[] = {
        {"55 84 55 84", true}, {"00 55 87 00", true}, {"55 84 55 86", false}, {"55 84 00 84", false}};
    set_v8_rx_isr_state(V8RxState::off);
    for (auto [heard, seen] : cases) {
        FRStatus = {.watching = true};
        FRRxBuffer = {};
        v8_rx_int({test::octets_of(test::from_hex(heard)), k41::RxWindowStatus::data});
        EXPECT_EQ(std::exchange(FRStatus, {}).octets_seen, seen) << heard;
    }
}

// Once a menu has come, anything more is the far end going on with V.8: the quick connect is off, but a link that is
// to outlive the handshake still is.
TEST(V8Octets, OctetsAfterTheMenuEndTheQuickConnectWatch) {
    set_v8_rx_isr_state(V8RxState::complete);
    for (const bool reconnecting : {false, true}) {
        FRStatus = {.watching = true, .reconnecting = reconnecting};
        FRState = QuickConnectState::watch;
        v8_rx_int({test::octets_of(test::from_hex("55 84 55 84")), k41::RxWindowStatus::data});
        EXPECT_FALSE(FRStatus.watching);
        EXPECT_FALSE(FRStatus.octets_seen);
        EXPECT_EQ(FRStatus.reconnecting, reconnecting);
        EXPECT_EQ(FRState, QuickConnectState::idle);
    }
}

// An overrun in MNP's start-stop framing may take octets that the check sequence cannot be trusted to miss, so it
// spoils the frame that it falls in, whether it comes with the window that opens the frame or with a later one.
TEST(LineBlocks, AnOverrunSpoilsTheStartStopFrameItFallsIn) {
    const std::string frame = "hello";
    AsyncFrame out;
    build_async_frame(test::octets_of(frame), out);
    std::vector<u8> line;
    while (!out.empty()) line.push_back(out.pop());
    const std::span<const u8> windows[] = {std::span(line).first(5), std::span(line).subspan(5)};

    for (const int overrun_in : {-1, 0, 1}) {
        line_block_init({});
        LinePacket packet;
        line_rx_block(&packet);
        const u32 lost = pound_ud.rx_characters_lost;
        for (int window = 0; window < 2; ++window) {
            async_rx_int(
                {windows[window], window == overrun_in ? k41::RxWindowStatus::error : k41::RxWindowStatus::data});
        }
        EXPECT_EQ(packet.bad, overrun_in >= 0) << overrun_in;
        EXPECT_EQ(pound_ud.rx_characters_lost - lost, overrun_in >= 0 ? 1U : 0U);
        if (overrun_in < 0) {
            EXPECT_EQ(test::to_hex(packet.frame()), test::to_hex(frame));
        }

        // The mark goes with that frame: the next one is judged by its own octets.
        line_rx_block(&packet);
        async_rx_int({line, k41::RxWindowStatus::data});
        EXPECT_FALSE(packet.bad) << overrun_in;
        EXPECT_EQ(test::to_hex(packet.frame()), test::to_hex(frame));
    }
}

// Fax data towards the host waits while the host holds RTS low, even when it was low before the data began and no
// change of the line tells of it.
TEST(DtePort, FaxDataWaitsForTheHostsRts) {
    for (const DteFlow flow : {DteFlow::none, DteFlow::hardware}) {
        for (const bool rts : {false, true}) {
            rts ? k41::UART_rts_on() : k41::UART_rts_off();
            k41::UART_dte_flush();
            fax_dte_init(flow, DteFlow::none);
            dte_to_char('x');
            dte_tx_int();
            const bool waits = flow == DteFlow::hardware && !rts;
            EXPECT_EQ(k41::UART_dte_to_num(), waits ? 0 : 1) << static_cast<int>(flow) << rts;

            k41::UART_rts_on();
            dte_external_int();
            dte_tx_int();
            EXPECT_EQ(k41::UART_dte_to_num(), 1);
            fax_dte_reset();
        }
    }
    k41::UART_dte_flush();
}

TEST(V80, RatesHaveTheirCodes) {
    constexpr u16 pcm_rates[] = {28000, 29333, 30666, 32000, 33333, 34666, 36000, 37333, 38666, 40000, 41333, 42666,
                                 44000, 45333, 46666, 48000, 49333, 50666, 52000, 53333, 54666, 56000, 57333};
    std::map<u16, u8> codes = {{75, 0x20}, {300, 0x20}, {1200, 0x20}};
    for (u8 step = 1; step <= 14; ++step) codes[static_cast<u16>(step * 2400)] = static_cast<u8>(0x20 + step);
    for (const u16 rate : pcm_rates) codes[rate] = 0x30;
    std::vector<u32> wrong;  // every other rate is unknown
    for (u32 rate = 0; rate <= 0xFFFF; ++rate) {
        const auto listed = codes.find(static_cast<u16>(rate));
        if (translate_to_v80_line_rate(static_cast<u16>(rate)) != (listed == codes.end() ? 0x26 : listed->second)) {
            wrong.push_back(rate);
        }
    }
    EXPECT_EQ(testing::PrintToString(wrong), "{}");
}

TEST(HexDump, ALineShowsBytesAndCharacters) {
    EXPECT_STREQ(BuildHexDumpLine(test::octets_of("100%\tsure\x80")).data(),
                 "31 30 30 25 09 73 75 72-65 80                    100  sure.      ");
    EXPECT_EQ(Debug_GetFileNameExt("c:\\src/line.c"), "line.c");
    EXPECT_EQ(Debug_GetFileNameExt("c:line.c"), "line.c");
}

}  // namespace
