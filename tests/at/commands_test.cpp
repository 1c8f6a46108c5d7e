// What each command answers, and what it refuses, while the modem is on hook.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tests/at/extended_commands.h"
#include "tests/support/call.h"
#include "tests/support/dialogue.h"
#include "tests/voice/voice_call.h"

namespace {

using namespace test;

constexpr int card_window = 1;  // where the card's registers are

TEST(Commands, QueriesAndRangesHaveTheirExactText) {
    Desk desk;
    check_queries_and_ranges([&](const std::string& line) { return desk.a.reply_to(line); });
}

// The voice and caller-ID sets give a range without the command's name, each on a line of its own.
TEST(Commands, TheVoiceSetsRangesHaveTheirExactText) {
    constexpr std::pair<const char*, const char*> ranges[] = {
        {"+VTS", "(200-3000),(200-3000),(5-500)"},
        {"+VGR", "121-131"},
        {"+VGT", "121-131"},
        {"+VGS", "121-131"},
        {"+VGM", "121-131"},
        {"+VIT", "0-255"},
        {"+VRA", "0-255"},
        {"+VRN", "0-255"},
        {"+VSD", "(121-131),(0-50)"},
        {"+VTD", "5-255"},
        {"+VBT", "(256),(896)"},
        {"+VSP", "0,1"},
        {"#VSPS", "0,1"},
        {"+VDX", "(1)"},
        {"+VNH", "0-2"},
        {"+VCID", "0,1,2"},
        {"+VCO", "(0000-FFFF)"},
        {"+VRID", "0,1"},
        {"+VDR", "(0,1), (0-255)"},
        {"+FLO", "(0-2)"},
    };
    Desk desk;
    ASSERT_EQ(desk.a.command("AT+FCLASS=8"), "OK");
    for (const auto& [name, range] : ranges) {
        const std::string line = std::string("AT") + name + "=?";
        EXPECT_EQ(desk.a.reply_to(line), line + "\r\r\n" + range + "\r\n\r\nOK\r\n");
    }
    EXPECT_EQ(desk.a.command("AT+VBT?"), "256,896\nOK");
}

TEST(Commands, ValuesOutOfRangeAreRefusedAndChangeNothing) {
    Desk desk;
    const char* const show = "AT+MS?;+MA?;+EB?;+DS?;+DS44?;+IFC?;+ITF?;+GCI?;S31?S95?&V";
    const std::string settings = desk.a.command(show);
    expect_refused(desk.a, {"ATE2",      "ATE256",
                            "ATH2",      "ATI13",
                            "ATL4",      "ATM4",
                            "ATO",       "ATQ2",
                            "ATV2",      "ATW5",
                            "ATX5",      "ATY2",
                            "ATZ2",      "ATC0",
                            "AT&C2",     "AT&D4",
                            "AT&F5",     "AT&G3",
                            "AT&J2",     "AT&K1",
                            "AT&P2",     "AT&S2",
                            "AT&T2",     "AT&T3",
                            "AT&T6",     "AT&U2",
                            "AT&V2",     "AT&W2",
                            "AT&Y2",     "AT&Z4=1",
                            "AT&Z1",     "AT\\A5",
                            "AT\\B10",   "AT\\C3",
                            "AT\\G2",    "AT\\I1",
                            "AT\\J2",    "AT\\K6",
                            "AT\\L1",    "AT\\N1",
                            "AT\\N7",    "AT\\Q4",
                            "AT\\T91",   "AT\\V2",
                            "AT\\X2",    "AT%A128",
                            "AT%C2",     "AT%E2",
                            "AT%G2",     "AT%M",
                            "AT-B",      "AT-C3",
                            "AT-J2",     "AT-Q3",
                            "AT\"H4",    "AT\"N511",
                            "AT\"O5",    "AT)M2",
                            "ATS120=5",  "ATS13=1",
                            "ATS30=300", "ATS14=99999999999",
                            "ATDS=2",    "ATDS=7",
                            "ATDSX",     "AT*V"});
    expect_refused(desk.a, {"AT+ES=1,1",
                            "AT+ES=1,0,1,0",
                            "AT+EB=2,2",
                            "AT+EB=,,255",
                            "AT+DS=0,0,511",
                            "AT+DS=3,0,2048,251",
                            "AT+DS=3,0,2048,5",
                            "AT\"O251",
                            "AT+DS44=0,0,1",
                            "AT+DS44=3,0,0,2341",  // more codewords than 64 KB of dictionary holds
                            "AT+DS44=3,0,0,2340,4681",
                            "AT+IFC=0,3",
                            "AT+IPR=7200",
                            "AT+GCI=C8",
                            "AT+ESA=,,,0",
                            "AT+ITF=613",
                            "AT+A8E=2",
                            "AT+A8T=3",
                            "AT+MSC=1",
                            "AT+PMHT=14",
                            "AT+PMHR",
                            "AT+PMHF",
                            "AT+PMHCW",
                            "AT+MA=V90",
                            "AT+MS=V99",
                            "AT+MS=V34,2",
                            "AT+MS=V34,,1000",
                            "AT+MS=V34,,24OO",
                            "AT+MS=V32,,,7200",
                            "AT+MS=V22B,,4800",
                            "AT+MS=V23C,,,75,,75",
                            "AT+MS=V34,,9600,4800",
                            "AT+MS=V34,,,4800,9600",
                            "AT+MS=V90,,,,,28001"});
    // Input for which no answer is given: a stored number of nothing but what cannot be dialled, or typed longer than
    // a slot, even where what dials would fit; a hold message that is not a hex number; a quick-connect test that does
    // not exist.
    const std::string letters = "AT&Z0=" + std::string(70, 'x'), dialling = "AT&Z0=" + std::string(31, '5'),
                      typed = "AT&Z0=" + std::string(30, '5') + '-';
    expect_refused(desk.a,
                   {"AT&Z0=---", letters, dialling, typed, "AT!M=ZZZ", "AT!M=", "AT!M=100", "AT!M=5Z", "AT+PTEST=99"});
    EXPECT_EQ(desk.a.command(show), settings);
}

TEST(Commands, OlderCommandsAreOtherWaysToSayTheExtendedOnes) {
    Desk desk;
    expect_dialogue(desk.a,
                    {{"AT\\N0+ES?", "+ES: 001,000,001\nOK"},
                     {"AT\\N2+ES?", "+ES: 004,004,006\nOK"},
                     {"AT-J0\\N4+ES?", "+ES: 002,002,004\nOK"},
                     {"AT\\N6+ES?", "+ES: 006,002,008\nOK"},
                     {"AT\\X1&K4+IFC?", "+IFC: 003,001\nOK"},
                     {"AT\\X0+IFC?", "+IFC: 001,001\nOK"},
                     {"AT\\Q2+IFC?", "+IFC: 002,000\nOK"},
                     {"AT\\K1+EB?", "+EB: 003,000,030\nOK"},
                     {"AT\"H1", "OK"},
                     {"AT\"N600", "OK"},
                     {"AT\"O9+DS?", "+DS: 001,000,600,009\nOK"},
                     {"AT\"O250+DS?", "+DS: 001,000,600,250\nOK"},
                     {"ATW4+MR?;+ILRR?", "+MR: 001\n+ILRR: 000\nOK"},
                     {"AT+MS=V3;+MS?;+MA?", "+MS: V32,001,0,0,0,0\n+MA: V22B, V22, BELL212, V23C, V21, BELL103\nOK"},
                     {"AT+MS=V32B,1,2400;+MA?", "+MA: V32, V22B\nOK"}});
}

// An answer mode other than "indicated" puts the call function back to data, but only once it is accepted.
TEST(Commands, TheA8eListChangesNothingAtOrAfterARefusedValue) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT+A8E=,1,21", "OK"},
                             {"AT+A8E=,7", "ERROR"},
                             {"AT+A8E=9,1", "ERROR"},
                             {"AT+A8E?", "+A8E: 001,001,21,000,,\nOK"},
                             {"AT+A8E=6,1,9", "ERROR"},
                             {"AT+A8E?", "+A8E: 006,001,C1,000,,\nOK"}});
}

// V.23 is fast one way and slow the other: the rule that each maximum reach the other direction's minimum is not
// for it.
TEST(Commands, V23TakesAWindowForEachDirection) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT+MS=V23C,0,1200,1200,75,75;+MS?", "+MS: V23C,000,1200,1200,75,75\nOK"},
                             {"AT+MS=V23C,0,75,75,1200,1200;+MS?", "+MS: V23C,000,75,75,1200,1200\nOK"}});
}

// The flow thresholds, too, keep the values read before a refused one.
TEST(Commands, TheFlowThresholdsKeepWhatCameBeforeARefusedValue) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT+ITF=700,300", "OK"},
                             {"AT+ITF?", "+ITF: 700,300,000\nOK"},
                             {"AT+ITF=620,410", "ERROR"},
                             {"AT+ITF?", "+ITF: 620,300,000\nOK"}});
}

TEST(Commands, RegistersAreClampedAndMirrorTheLetterCommands) {
    Desk desk;
    expect_dialogue(desk.a, {{"ATS7=0?=300?", "001\n255\nOK"},
                             {"ATS32=200?S2=99999999999?", "032\n127\nOK"},
                             {"ATS11=20?", "090\nOK"},  // the country's only value
                             {"ATS120?S26?", "000\n000\nOK"},
                             {"ATPS14?", "170\nOK"},
                             {"AT&C0&D3&S1&J1Y1S21?", "217\nOK"},
                             {"ATL1M2X3&P1S22?", "233\nOK"},
                             {"AT&U1%E0%G0-C1S31?", "010\nOK"}});
}

TEST(Commands, TheModemIdentifiesItself) {
    Desk desk;
    expect_dialogue(desk.a, {{"ATI0I7I11"},
                             {"ATI1", "Orvex(R) K41\nOK"},
                             {"ATI3", "K41RM \nOK"},
                             {"ATI4", "K41RM  Release 4.70.0.0  - Jul 30 2004 - 22:25:32\nOK"},
                             {"ATI5", "CP Code Location: Host PC\nDSP Code Location: Host PC\nHost Interface: PCI\nOK"},
                             {"ATI12", "USA 1\nOK"},
                             {"ATI99", "DSP PATCH VERS #0.00\nTIM OFFS = 0000\nOK"},
                             {"AT+GMM?", "Orvex(R) K41\nH.324 video-ready rev. 1.0\nOK"},
                             {"AT+GMR", "K41RM  Release 4.70.0.0  - Jul 30 2004\nOK"},
                             {"AT+GCAP;+GSN", "+GCAP: +FCLASS,+MS,+ES,+DS\n+GSN:  \nOK"},
                             {"AT+GCI?", "+GCI: B5\nOK"}});
    EXPECT_EQ(desk.a.command("ATI2"), desk.a.command("AT+GMI"));
    const std::string countries = desk.a.command("AT+GCI=?");
    EXPECT_TRUE(countries.starts_with("+GCI: (B5,61,35,") && countries.ends_with(",B2)\nOK")) << countries;
}

TEST(Commands, ServiceCommandsReachThePump) {
    Desk desk;
    expect_dialogue(desk.a, {{"AT*DEBUGON"},
                             {"AT*RV1*R?", "Hook: OFF  Voice: ON  CID: OFF  SPK_HS: OFF  LPOHD: OFF\nOK"},
                             {"AT*GPOSET9*GPOCLR10*GPI10", "0\nOK"},
                             {"AT*NC=95;*NC?;I12", "Country Set Index: 95\nJPN 81\nOK"},
                             {"AT*NP=1;*NP?", "Hook Flash Method: 1\nOK"},
                             {"AT*ACPI=3*ACPI=0*I?*NCRO"}});
    expect_refused(desk.a, {"AT*C=60,00", "AT*C=60,0,11,0", "AT*C=60,0,10,0,1,2,3,4,5,6,7,8,9,A,B,C,D,E,F,10,11",
                            "AT*TT14", "AT*GPOSET15", "AT*GPI16", "AT*NC=5", "AT*NP=3", "AT*P?", "AT*D=92"});
    EXPECT_TRUE(desk.a.command("AT*C=94,0,0,0").starts_with("CB,00,0A,00,"));
    EXPECT_EQ(desk.a.command("AT*C=83,0,0,0"), "OK") << "only acknowledged: the version is no answer to it";
    // A memory write waits for nothing; the read that follows finds it.
    expect_dialogue(desk.a, {{"AT*C=0C,0,6,0,01,01,0,0,CD,AB"}, {"AT*C=09,0,2,0,01,01", "14,00,02,00,CD,AB\nOK"}});
    // Program memory has a snapshot of another front end's codec, which this card does not have: all zeros.
    std::string sixteen_zeros;
    for (int i = 0; i < 16; ++i) sixteen_zeros += ",00";
    EXPECT_EQ(desk.a.command("AT*C=09,0,2,0,20,18"), "14,00,10,00" + sixteen_zeros + "\nOK");
    // Data memory shows the codec's registers four to a row, and nothing past the last.
    for (const auto& [row, first] : {std::pair{"80", 48}, {"98", 96}}) {
        std::string registers;
        for (int offset = first; offset < first + 16; ++offset) {
            char hex[4];
            std::snprintf(hex, sizeof hex, ",%02X", offset > 103 ? 0 : desk.a.modem.card.read(card_window, offset));
            registers += hex;
        }
        EXPECT_EQ(desk.a.command(std::string("AT*C=0A,0,2,0,") + row + ",19"), "15,00,10,00" + registers + "\nOK");
    }
    EXPECT_TRUE(desk.a.command("AT*?").ends_with("(Type AT*TT? for Help)\nOK"));

    const std::string dump = desk.a.command("AT*D=101D8,1234*SD16*D?101D8");
    EXPECT_TRUE(dump.starts_with("000101D8:  1234 ") && dump.find("\n000101E0:  ") != dump.npos) << dump;
    expect_dialogue(desk.a, {{"AT&F*V", "ERROR"}});
}

TEST(Commands, ATechnicianReachesProgramMemoryAndTheRelays) {
    Desk desk;
    const auto relays = [](const char* hook, const char* voice, const char* speaker) {
        return std::string("Hook: ") + hook + "  Voice: " + voice + "  CID: OFF  SPK_HS: " + speaker +
               "  LPOHD: OFF\nOK";
    };
    // This front end has no caller-ID relay: its codec listens on hook by itself.
    const struct {
        const char* line;
        std::string answer;
        rig::CallState line_state;
    } turns[] = {{"AT*DEBUGON*P=100,BEEF*P?100,8", "00000100:  BEEF 0000 0000 0000 0000 0000 0000 0000 \x1A\nOK",
                  rig::CallState::idle},
                 {"AT*RC1*RS1*R?", relays("OFF", "OFF", "ON"), rig::CallState::idle},
                 {"AT*RA1*R?", relays("ON", "ON", "ON"), rig::CallState::dial_tone},
                 {"AT*RA0*R?", relays("OFF", "OFF", "OFF"), rig::CallState::idle},
                 {"AT*RH1*R?", relays("ON", "OFF", "OFF"), rig::CallState::dial_tone},
                 {"AT*RH0*DEBUGOFF", "OK", rig::CallState::idle},
                 {"AT*R?", "ERROR", rig::CallState::idle}};
    for (const auto& [line, answer, line_state] : turns) {
        EXPECT_EQ(desk.a.command(line), answer) << line;
        desk.wait(1_s);
        EXPECT_EQ(desk.exchange.state(101), line_state) << line;
    }
    EXPECT_TRUE(
        desk.a.command("AT*DEBUGON*TT?").starts_with(" \nDSP AT*TTxx Command  ...  xx is a Hexidecimal Value\n"));
}

// What AT*D? shows of four 32-bit registers read from the card at `offsets` (0: none), each as two words, low first.
std::string register_line(rig::Card& card, u32 address, std::initializer_list<u32> offsets) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:  ", address);
    std::string line = text;
    for (const u32 offset : offsets) {
        u32 value = 0;
        for (u32 byte = 0; offset != 0 && byte < 4; ++byte)
            value |= u32{card.read(card_window, offset + byte)} << 8 * byte;
        std::snprintf(text, sizeof text, "%04X %04X ", value & 0xFFFF, value >> 16);
        line += text;
    }
    return line;
}

TEST(Commands, TheRegisterDumpShowsTheCardsRegisters) {
    Desk desk;
    rig::Card& card = desk.a.modem.card;
    // Codec registers that neither the driver nor the card gives a meaning.
    for (u32 offset = 80; offset < 96; ++offset) card.write(card_window, offset, static_cast<u8>(0x11 * (offset - 79)));

    // The bridge's list starts with a number past the window and a gap, then the receive ring's start and end.
    EXPECT_EQ(desk.a.command("AT*DEBUGON*SD8*D?1900"), register_line(card, 0x1900, {0, 0, 8, 12}) + "\x1A\nOK");
    EXPECT_NE(register_line(card, 0x1900, {8}), register_line(card, 0x1900, {0})) << "the ring has an address";
    const std::string codec = register_line(card, 0x1980, {48, 52, 56, 60}) + "\n" +
                              register_line(card, 0x1988, {64, 68, 72, 76}) + "\n" +
                              register_line(card, 0x1990, {80, 84, 88, 92}) + "\n" +
                              register_line(card, 0x1998, {96, 100, 0, 0}) + "\x1A\nOK";
    EXPECT_EQ(desk.a.command("AT*SD32*D?1980"), codec);
    EXPECT_NE(codec.find("2211 4433 6655 8877 AA99 CCBB"), codec.npos) << codec;
}

// The country's two codec words go to the pump at every reset; on this front end the first sets the line
// interface's dc termination. A technician can write the same word.
TEST(Commands, TheDaaWordsReachTheCodec) {
    Desk desk;
    rig::Card& card = desk.a.modem.card;
    constexpr int international = 0x40, dc_termination = 0x4A;
    EXPECT_EQ(desk.a.command("AT"), "OK");
    EXPECT_EQ(card.read(card_window, dc_termination), 0x30) << "the country's first termination";

    card.write(card_window, international, 0xFF);
    card.write(card_window, dc_termination, 0xFF);
    EXPECT_EQ(desk.a.command("AT*DEBUGON*P=182F,8C"), "OK");
    EXPECT_EQ(card.read(card_window, international), 0x1C) << "bit 4 kept, bit 7 taken by the driver";
    EXPECT_EQ(card.read(card_window, dc_termination), 0x8F) << "the fourth termination, with bits 0, 2 and 3 kept";
}

TEST(Commands, TheHookSwitchCommandNeedsTheV92Features) {
    struct Turn {
        const char* line;
        const char* answer;
        rig::CallState line_state;
    };
    const Turn turns[] = {{"AT+PHSW=0", "OK", rig::CallState::dial_tone},
                          {"AT+PHSW=2", "OK", rig::CallState::dial_tone},
                          {"AT+PHSW=1", "OK", rig::CallState::idle},
                          {"AT+MS=V34;+PHSW=0", "ERROR", rig::CallState::idle}};
    Desk desk;
    for (const auto& [line, answer, line_state] : turns) {
        EXPECT_EQ(desk.a.command(line), answer) << line;
        desk.wait(1_s);
        EXPECT_EQ(desk.exchange.state(101), line_state) << line;
    }
}

// The stored quick-connect image is cleared with a line of its own, and nothing before it.
TEST(Commands, ClearingTheQuickConnectImageSaysSoOnOneLine) {
    Desk desk;
    EXPECT_EQ(desk.a.reply_to("AT+PTEST=5"), "AT+PTEST=5\rFRDSPImage cleared\r\n\r\nOK\r\n");
}

TEST(Commands, ATestToneStaysOnTheLineUntilAKeyIsPressed) {
    Desk desk;
    desk.a.command("AT*DEBUGON");
    desk.a.send("AT*TT0B\r");
    EXPECT_EQ(desk.a.result(3_s), "");
    desk.a.send(" ");
    EXPECT_EQ(desk.a.result(), "OK");
    desk.wait(1_s);
    EXPECT_EQ(desk.exchange.digits_from(101), "#");
    EXPECT_EQ(desk.exchange.state(101), rig::CallState::idle);
}

TEST(Commands, AFlashIsNoHangUp) {
    Call call;
    EXPECT_EQ(call.a.command("ATD102;"), "OK");
    EXPECT_EQ(call.b.command("ATH1"), "OK");
    expect_dialogue(call.a, {{"ATD,!;"}, {"AT,,,,+PMHF"}});
    EXPECT_EQ(std::ranges::count(call.exchange.log(), rig::ExchangeEvent::Kind::flash, &rig::ExchangeEvent::kind), 2);
}

// Also after a restart or a change of country, each of which loads a country's record afresh: the method that `*NP?`
// reports still holds.
TEST(Commands, TheCallHoldDigitFollowsTheFlashBackToTheFirstCall) {
    for (const char* between : {"AT", "ATZ", "AT+GCI=B4"}) {
        Desk desk;
        expect_dialogue(desk.a, {{"AT*DEBUGON*NP=1"}, {between}, {"AT*DEBUGON"}, {"ATD;"}, {"AT+PMHF"}});
        desk.wait(1_s);
        EXPECT_EQ(desk.exchange.digits_from(101), "") << between;
        expect_dialogue(desk.a, {{"AT+PMHF"}});
        EXPECT_EQ(desk.exchange.digits_from(101), "1") << between;
    }
}

// A restart forgets a waiting call announced before it: the first flash afterwards is taken as putting a call on hold.
TEST(Commands, ARestartForgetsAWaitingCall) {
    Call call;
    expect_dialogue(call.a, {{"AT+PCW=0"}});
    ASSERT_EQ(call.dial(), "CONNECT 33600");
    call.wait(5_s);
    call.exchange.announce_waiting_call(call.a.number, {});
    call.wait(10_s);  // acknowledged, its caller ID awaited, the call resumed, the terminal rung
    ASSERT_EQ(call.a.escape(), "OK");
    EXPECT_EQ(call.a.command("ATZ"), "NO CARRIER");
    expect_dialogue(call.a, {{"AT*DEBUGON*NP=1"}, {"ATD;"}, {"AT+PMHF"}});
    call.wait(1_s);
    EXPECT_EQ(call.exchange.digits_from(101), "102D");  // the number, and the acknowledgement of the alert
}

TEST(Commands, DiallingGoesOnAfterAFlash) {
    for (const char* setting : {"AT", "ATP", "AT+FCLASS=8"}) {
        Desk desk;
        desk.a.command(setting);
        desk.a.command("ATD1!,23;");
        EXPECT_EQ(desk.exchange.digits_from(101), "123") << setting;
    }
}

// The mean frequency of a signal, from the correlation of neighbouring samples, and its level.
struct HeardSignal {
    explicit HeardSignal(std::span<const i16> samples) {
        constexpr double full_scale_dbm = 3.14;
        double energy = 0, correlation = 0;
        for (std::size_t n = 1; n < samples.size(); ++n) {
            energy += samples[n] * samples[n];
            correlation += samples[n] * samples[n - 1];
        }
        hz = std::acos(correlation / energy) * 4000 / std::numbers::pi;
        dbm = 10 * std::log10(2 * energy / samples.size() / (32768.0 * 32768)) + full_scale_dbm;
    }
    double hz, dbm;
};

TEST(Commands, TestSignalsReachTheLineAndStop) {
    struct Case {
        std::string code;
        double hz, tolerance = 5;
    };
    const Case cases[] = {{"10", 980},      {"12", 390},      {"1A", 1850},      {"31", 2100},
                          {"32", 1800},     {"34", 1100},     {"40", 1750, 100}, {"42", 1800, 50},
                          {"44", 1700, 50}, {"4B", 1800, 50}, {"92", 1800, 200}};
    for (const auto& [code, hz, tolerance] : cases) {
        Desk desk;
        Telephone phone(desk.exchange, 202);
        desk.a.command("AT*DEBUGON");
        desk.exchange.place_call(202, 101);
        EXPECT_EQ(desk.a.command("AT*TT" + code, 3_s), "") << code;
        const HeardSignal heard(std::span(phone.heard).last(4000));
        EXPECT_NEAR(heard.dbm, -10 - default_line.loss_db, 1) << code;
        EXPECT_NEAR(heard.hz, hz, tolerance) << code;
        desk.a.send(" ");
        EXPECT_EQ(desk.a.result(2_s), "OK") << code;
    }
}

TEST(Commands, TestLoopsRunUntilAKeyIsPressed) {
    Desk desk;
    desk.a.command("AT*DEBUGON");
    for (const char* code : {"15", "18", "21", "30", "60", "7D"}) {
        EXPECT_EQ(desk.a.command(std::string("AT*TT") + code, 2_s), "") << code;
        desk.a.send(" ");
        EXPECT_EQ(desk.a.result(2_s), "OK") << code;
    }
}

}  // namespace
