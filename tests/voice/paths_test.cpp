// The audio paths of +VLS, the hands-free modes and the local telephone, as the tty and the line see them.
#include "tests/voice/voice_call.h"

namespace {

using namespace test;

// A modem in class 8, on hook, with nothing on the line.
struct IdleVoiceModem : Desk {
    IdleVoiceModem() { EXPECT_EQ(a.command("AT+FCLASS=8"), "OK"); }

    bool off_hook() { return exchange.jack(a.number).off_hook(); }

    // Whether the line is connected in voice command mode: only then may a recording start.
    bool records() {
        const std::string answer = a.command("AT+VRX");
        if (answer != "CONNECT") return false;
        wait(100_ms);
        a.send(dle('!'));
        return a.wait_for("OK\r\n");
    }
};

TEST(VoicePaths, EachSelectionConnectsItsPath) {
    struct Selection {
        const char* before;
        int value;
        const char* answer;
        int selected;  // as +VLS? reads it after
        bool off_hook, records;
    };
    // clang-format off
    constexpr Selection selections[] = {
        {"",         0,  "OK",    0,  false, false},
        {"",         1,  "OK",    1,  true,  true},
        {"",         2,  "OK",    2,  false, true},   // the local phone
        {"",         3,  "ERROR", 0,  false, false},
        {"",         4,  "OK",    4,  false, true},
        {"",         5,  "OK",    5,  true,  true},   // the line, and the speaker too
        {"",         6,  "OK",    6,  false, true},
        {"",         7,  "OK",    7,  true,  false},  // the speakerphone: no voice command mode
        {"",         8,  "OK",    8,  false, true},
        {"",         9,  "OK",    9,  false, false},  // listening in on nothing
        {"",         10, "ERROR", 0,  false, false},
        {"",         11, "OK",    11, false, true},
        {"",         12, "ERROR", 0,  false, false},
        {"",         13, "OK",    13, true,  false},
        {"",         14, "OK",    14, false, true},   // the headset
        {"",         15, "OK",    15, true,  false},
        {"",         16, "ERROR", 0,  false, false},
        {"AT+VLS=1", 9,  "OK",    9,  true,  true},   // screening a call: the speaker joins the line
        {"AT+VLS=1", 0,  "OK",    0,  false, false},  // hangs up
        {"AT+VLS=1", 3,  "ERROR", 1,  true,  true},
        {"AT+VLS=7", 1,  "OK",    1,  true,  true},   // holds the call
    };
    // clang-format on
    for (const auto& [before, value, answer, selected, off_hook, records] : selections) {
        IdleVoiceModem modem;
        if (*before) {
            ASSERT_EQ(modem.a.command(before), "OK");
        }
        const std::string selection = "AT+VLS=" + std::to_string(value);
        EXPECT_EQ(modem.a.command(selection), answer) << before << selection;
        EXPECT_EQ(modem.a.command("AT+VLS?"), std::to_string(selected) + "\nOK") << before << selection;
        modem.wait(300_ms);
        EXPECT_EQ(modem.off_hook(), off_hook) << before << selection;
        EXPECT_EQ(modem.records(), records) << before << selection;
    }
}

TEST(VoicePaths, HandsFreeModes) {
    // clang-format off
    constexpr std::pair<const char*, const char*> dialogue[] = {
        {"AT+VSP?;#VSPS?",         "0\n1\nOK"},
        {"AT#VSPS=0;+VSP?;#VSPS?", "1\n0\nOK"},  // telephone emulation
        {"AT+VSP=1;+VSP?",         "1\nOK"},     // keeps it
        {"AT+VLS=7;+VSP=0;+VSP?",  "0\nOK"},     // ends it
        {"AT+VLS?",                "7\nOK"},
        {"AT#VSPS=1;+VSP?;#VSPS?", "0\n1\nOK"},  // the speakerphone
        {"AT+VSP=2",               "ERROR"},
        {"AT#VSPS=2",              "ERROR"},
    };
    // clang-format on
    IdleVoiceModem modem;
    for (const auto& [command, answer] : dialogue) EXPECT_EQ(modem.a.command(command), answer) << command;
    EXPECT_FALSE(modem.records());  // +VSP=0 left the line idle
    // +VTX ends telephone emulation, and needs voice command mode unless the speakerphone is selected.
    EXPECT_EQ(modem.a.command("AT#VSPS=0;+VTX"), "ERROR");
    EXPECT_EQ(modem.a.command("AT+VSP?"), "0\nOK");
    ASSERT_EQ(modem.a.command("AT+VSP=1;+VTX"), "CONNECT");
    modem.a.send(std::string(800, 'U') + dle(k41::dle::etx));
    EXPECT_EQ(modem.a.result(3_s), "OK");
    EXPECT_TRUE(modem.off_hook());
}

// A call dialled from the speakerphone goes to the speakerphone once answered, not to voice command mode.
TEST(VoicePaths, ADialledCallGoesToItsPath) {
    for (const auto& [mode, records] : {std::pair{"AT", true}, {"AT+VSP=1", false}, {"AT#VSPS=0;+VSP=1", false}}) {
        IdleVoiceModem modem;
        Telephone phone(modem.exchange, 102);
        ASSERT_EQ(modem.a.command(mode), "OK");
        EXPECT_EQ(modem.a.command("ATDT102"), "OK") << mode;  // taken as answered: ring-back times are 0
        EXPECT_TRUE(modem.off_hook()) << mode;
        EXPECT_EQ(modem.records(), records) << mode;
    }
}

// Tones go out in telephone emulation while the speakerphone waits, and the speakerphone then takes the call again.
TEST(VoicePaths, TheSpeakerphoneSendsTones) {
    VoiceDesk desk;
    for (const char* mode : {"AT#VSPS=1", "AT#VSPS=0"}) {
        ASSERT_EQ(desk.a.command(mode), "OK");
        ASSERT_EQ(desk.a.command("AT+VLS=7"), "OK");
        for (int round = 0; round < 2; ++round) {
            const std::size_t start = desk.phone.heard.size();
            ASSERT_EQ(desk.a.command("AT+VTS={5,30}"), "OK") << mode;
            const Audio key(desk.phone.heard.begin() + start, desk.phone.heard.end());
            const auto level = [&](double hz) { return std::abs(component(key, hz, 8000)); };
            EXPECT_GT(std::min(level(770), level(1336)), 20 * std::max(level(697), level(1209))) << mode;
            EXPECT_EQ(desk.a.command("AT+VLS?"), "7\nOK") << mode;
        }
    }
}

// The host and the far end hear nothing of the pump's gain steps, so they are proved by what the modem keeps.
TEST(VoicePaths, GainsStepWhileStreaming) {
    VoiceDesk desk;
    ASSERT_EQ(desk.a.command("AT+VGR=130;+VGT=131"), "OK");
    ASSERT_EQ(desk.a.command("AT+VRX"), "CONNECT");
    desk.a.send(dle('d') + dle('d') + dle('d') + dle('u') + dle('!'));
    ASSERT_TRUE(desk.a.wait_for("OK\r\n"));
    ASSERT_EQ(desk.a.command("AT+VTX"), "CONNECT");
    desk.a.send(dle('u') + dle('d') + dle('d') + dle(k41::dle::etx));
    ASSERT_EQ(desk.a.result(3_s), "OK");
    EXPECT_EQ(desk.a.command("AT+VGR?;+VGT?"), "128\n129\nOK");  // the transmit volume was at its highest
}

TEST(VoicePaths, RingsAreAnsweredWhenS0AsksIt) {
    IdleVoiceModem modem;
    Telephone phone(modem.exchange, 202);
    ASSERT_EQ(modem.a.command("ATS0=1"), "OK");
    modem.exchange.place_call(202, modem.a.number);
    ASSERT_TRUE(modem.a.wait_for(dle('R')));
    EXPECT_EQ(modem.a.result(10_s), "OK");
    EXPECT_TRUE(modem.off_hook());
    EXPECT_TRUE(modem.records());
}

// With ring-back times of 0, a call counts as answered as soon as the number is dialled.
TEST(VoicePaths, TheDialCommandsOfClass8) {
    struct Dialling {
        const char* stored;
        const char* command;
        const char* answer;
        bool rings;
    };
    // clang-format off
    constexpr Dialling dialling[] = {
        {"",          "ATDT102", "OK",      true},
        {"AT&Z0=102", "ATDS",    "102\nOK", true},   // the stored number, shown as it is dialled
        {"",          "ATD",     "OK",      false},  // off hook without dialling
    };
    // clang-format on
    for (const auto& [stored, command, answer, rings] : dialling) {
        IdleVoiceModem modem;
        Telephone phone(modem.exchange, 102);
        if (*stored) {
            ASSERT_EQ(modem.a.command(stored), "OK");
        }
        EXPECT_EQ(modem.a.command(command), answer) << command;
        modem.wait(300_ms);
        EXPECT_TRUE(modem.off_hook()) << command;
        EXPECT_EQ(modem.exchange.transcript().find("102 rung") != std::string::npos, rings) << command;
        EXPECT_TRUE(modem.records()) << command;
    }
}

// ATZ ends the call and class 8, and its own OK is the only answer.
TEST(VoicePaths, AResetHangsUp) {
    VoiceDesk desk;
    EXPECT_EQ(desk.a.command("ATZ"), "OK");
    desk.wait(500_ms);
    EXPECT_EQ(desk.a.take_input(), "");
    EXPECT_FALSE(desk.off_hook());
    EXPECT_EQ(desk.a.command("AT+FCLASS?"), "0\nOK");
}

// Any byte from the host while the modem dials ends the call, and class 8 with it.
TEST(VoicePaths, AKeyStopsTheDialling) {
    IdleVoiceModem modem;
    Telephone phone(modem.exchange, 102);
    modem.a.send("ATDT102\r");
    modem.wait(200_ms);
    modem.a.send("x");
    EXPECT_EQ(modem.a.result(10_s), "OK");
    EXPECT_FALSE(modem.off_hook());
    EXPECT_TRUE(modem.a.command("AT+FCLASS?").ends_with("\n0\nOK"));         // the idle modem echoes the key first
    EXPECT_NE(modem.a.command("AT#UD").find(" 60=50>"), std::string::npos);  // ended by the host's key
}

// The card reports a lifted local phone on a pin, when the stored options enable that. The tests drive the pin.
class LocalPhone : public IdleVoiceModem {
public:
    LocalPhone() {
        a.stored.items["gpio-option"] = {1};
        a.restart();
        for (const char* command : {"AT*DEBUGON", "AT*GPOSET1", "AT+FCLASS=8"}) EXPECT_EQ(a.command(command), "OK");
    }

    void lift() { EXPECT_EQ(a.command("AT*GPOCLR1"), "OK"); }
    // Returns the events that came with the answer.
    std::string put_back() {
        const std::string answer = a.command("AT*GPOSET1");
        EXPECT_TRUE(answer.ends_with("OK"));
        return VoiceInput(answer).events;
    }

    // Of the voice relay and the speaker's, to the handset.
    std::string relays() {
        const std::string all = a.command("AT*R?");
        const auto state = [&](std::string_view relay) {
            return all.find(std::string(relay) + ": ON") != std::string::npos ? "on" : "off";
        };
        return std::string("voice ") + state("Voice") + ", handset " + state("SPK_HS");
    }

    // The events printed meanwhile.
    std::string events() { return VoiceInput(a.take_input()).events; }
};

TEST(VoicePaths, TheLocalPhoneIsReportedOnceItHasSettled) {
    LocalPhone phone;
    phone.lift();
    phone.wait(100_ms);
    EXPECT_EQ(phone.put_back(), "");
    phone.wait(1_s);
    EXPECT_EQ(phone.events(), "");  // too short

    phone.lift();
    phone.wait(150_ms);
    EXPECT_EQ(phone.events(), "");
    phone.wait(200_ms);
    EXPECT_EQ(phone.events(), "H");
    phone.wait(1_s);
    EXPECT_EQ(phone.events(), "");
    std::string events = phone.put_back();
    phone.wait(50_ms);
    EXPECT_EQ(events + phone.events(), "h");  // at once
}

// Off hook, the front end itself sets the pin: a telephone in parallel takes some of the loop current.
TEST(VoicePaths, ATelephoneInParallelIsHeardInTheLoopCurrent) {
    Desk desk;
    Telephone caller(desk.exchange, 202);
    desk.a.stored.items["gpio-option"] = {1};
    desk.a.restart();
    ASSERT_EQ(desk.a.command("AT+FCLASS=8"), "OK");
    desk.exchange.place_call(202, desk.a.number);
    ASSERT_TRUE(desk.a.wait_for(dle('R')));
    ASSERT_EQ(desk.a.command("AT+VLS=1"), "OK");
    desk.wait(3_s);
    desk.a.modem.card.loop_current_reading = 6;  // of 10
    desk.wait(2_s);
    EXPECT_EQ(VoiceInput(desk.a.take_input()).events, "H");
    desk.a.modem.card.loop_current_reading = 10;
    desk.wait(2_s);
    EXPECT_EQ(VoiceInput(desk.a.take_input()).events, "h");
}

TEST(VoicePaths, TheLocalPhoneTakesOverTheLine) {
    struct Case {
        const char* what;
        std::vector<const char*> before, after;  // of lifting the phone
        bool off_hook;
        const char* relays;
    };
    // clang-format off
    const Case cases[] = {
        {"the line",           {"AT+VLS=1"},             {},           true,  "voice on, handset off"},
        {"a held call",        {"AT+VLS=7", "AT+VLS=1"}, {},           true,  "voice off, handset off"},
        {"the line once lifted", {},                     {"AT+VLS=1"}, false, "voice off, handset off"},
        {"the speaker",        {"AT+VLS=4"},             {},           false, "voice on, handset off"},
        {"the speaker once lifted", {},                  {"AT+VLS=4"}, false, "voice on, handset on"},
    };
    // clang-format on
    for (const Case& test : cases) {
        LocalPhone phone;
        for (const char* command : test.before) ASSERT_EQ(phone.a.command(command), "OK") << test.what;
        phone.lift();
        phone.wait(400_ms);
        EXPECT_EQ(phone.events(), "H") << test.what;
        for (const char* command : test.after) ASSERT_EQ(phone.a.command(command), "OK") << test.what;
        phone.wait(200_ms);
        EXPECT_EQ(phone.off_hook(), test.off_hook) << test.what;
        EXPECT_EQ(phone.relays(), test.relays) << test.what;
    }
}

}  // namespace
