// The class 8 commands, and what the modem reports of the line.
#include "tests/voice/voice_call.h"

namespace {

using namespace test;

TEST(VoiceCommands, AnswerAndRefuse) {
    // clang-format off
    constexpr std::pair<const char*, const char*> dialogue[] = {
        {"AT+VSM?",          "ERROR"},
        {"AT+FCLASS=8",      "OK"},
        {"AT+VSM?",          "140,8000,0,0\nOK"},
        {"AT+VSM=128",       "OK"},
        {"AT+VSM=99",        "ERROR"},
        {"AT+VSM=256",       "ERROR"},
        {"AT+VSM=128,6000",  "ERROR"},
        {"AT+VSM?",          "128,8000,0,0\nOK"},
        {"AT+VNH?",          "000\nOK"},
        {"AT+VGT=200;+VGT?", "131\nOK"},
        {"AT+VSD=100,10",    "ERROR"},
        {"AT+VSD?",          "128,50\nOK"},
        {"AT+VSD=0,20;+VSD?", "128,20\nOK"},
        {"AT+VGM=3;+VGM?",   "131\nOK"},
        {"AT+VGS=4",         "ERROR"},
        {"AT+VTD=4",         "ERROR"},
        {"AT+VDX?",          "000\nOK"},
        {"AT+VDX=1;+VDX?",   "001\nOK"},
        {"AT+VIT=3;+VIT?",   "3\nOK"},
        {"AT+VBT=256,900",   "ERROR"},
        {"AT+VTX",           "ERROR"},
        {"AT+VEM?",          "9B803860\nOK"},
        {"AT+VTS=[100,0,9]", "ERROR"},
        {"AT+VLS=3",         "ERROR"},
        {"AT+VRX",           "ERROR"},
        {"ATA",              "ERROR"},
        {"AT&F",             "ERROR"},
        {"ATH",              "OK"},
        {"AT+FCLASS?",       "0\nOK"},
    };
    // clang-format on
    Desk desk;
    for (const auto& [command, answer] : dialogue) EXPECT_EQ(desk.a.command(command), answer) << command;
    desk.a.command("AT+FCLASS=8");
    EXPECT_NE(desk.a.command("AT+VLS=?").find("\n1,\"T\",0B800160,0FE01860,9B803860\n"), std::string::npos);
}

// What is set reads back as given or as the nearest allowed, and +VIP restores the defaults.
TEST(VoiceCommands, SettingsReadBack) {
    // clang-format off
    constexpr std::pair<const char*, const char*> dialogue[] = {
        {"AT+VGR?;+VGS?;+VTD?;+VRA?;+VRN?;+VLS?", "131\n128\n35\n0\n0\n0\nOK"},
        {"AT+VGR=5;+VGR?",      "121\nOK"},
        {"AT+VGR=200;+VGR?",    "131\nOK"},
        {"AT+VGS=1;+VGS?",      "121\nOK"},
        {"AT+VTD=5;+VTD?",      "5\nOK"},
        {"AT+VRA=70;+VRA?",     "70\nOK"},
        {"AT+VRN=20;+VRN?",     "20\nOK"},
        {"AT+VIP;+VGR?;+VGS?;+VTD?;+VRA?;+VRN?", "131\n128\n35\n0\n0\nOK"},
        {"AT+VEM=?",            "\"C\"\n0B800160\n0FE01860\n9B803860\nOK"},
        {"AT+VNH=3",            "ERROR"},
        {"AT+VCID=1;+VCID?",    "001\nOK"},
        {"AT+VRID=1;+VRID?",    "001\nOK"},
        {"AT+VRID=2",           "ERROR"},
        {"AT+VDR?",             "0,0\nOK"},
        {"AT+VDR=1,5;+VDR?",    "1,5\nOK"},
        {"AT+VDR=2",            "ERROR"},
        {"AT+FLO=2;+FLO?",      "2\nOK"},
        {"AT+VSM=130,11025,0,0;+VSM?", "130,11025,0,0\nOK"},
        {"AT+VSM=131,6000",     "ERROR"},  // what came before the bad rate is kept
        {"AT+VSM?",             "131,11025,0,0\nOK"},
        {"AT+VSM=128,8000,1",   "ERROR"},  // the method has no silence compression
        {"AT+VSM=128,8000,0,1", "ERROR"},
        {"AT+VSM=128,8000,0,0,7", "OK"},  // a fifth field is not looked at
        {"AT+VSM?",             "128,8000,0,0\nOK"},
        {"AT+VCO=0100;+VCO?",   "Current CID_configuration:  0000\nOverride CID_configuration: 0100\nOK"},
        {"AT+VCO=0012;+VCO?",   "Current CID_configuration:  0000\nOverride CID_configuration: 0012\nOK"},
    };
    // clang-format on
    Desk desk;
    EXPECT_EQ(desk.a.command("AT+VCO?"), "Current CID_configuration:  0001\nOverride CID_configuration: 0000\nOK");
    ASSERT_EQ(desk.a.command("AT+FCLASS=8"), "OK");
    for (const auto& [command, answer] : dialogue) EXPECT_EQ(desk.a.command(command), answer) << command;
    const std::string methods = desk.a.command("AT+VSM=?");
    EXPECT_TRUE(methods.starts_with("0,\"8-Bit Linear\",8,0,(4800,7200,8000,9600,11025),(0),(0)\n")) << methods;
    EXPECT_NE(methods.find("\n141,\"3-Bit ADPCM\",3,0,"), std::string::npos) << methods;
    EXPECT_EQ(std::ranges::count(methods, '\n'), 10);
}

TEST(VoiceCommands, LocalDevicesLeaveTheLineAlone) {
    Desk desk;
    for (const char* command : {"AT+FCLASS=8", "AT+VLS=6", "AT+VLS=4", "AT+FCLASS=0"}) {
        EXPECT_EQ(desk.a.command(command), "OK") << command;
        desk.wait(200_ms);
    }
    EXPECT_TRUE(desk.exchange.log().empty());
}

TEST(VoiceCommands, LocalDevicesStreamThoughTheCardHasNone) {
    Desk desk;
    for (const char* command : {"AT+FCLASS=8", "AT+VSM=129", "AT+VLS=6"}) ASSERT_EQ(desk.a.command(command), "OK");
    ASSERT_EQ(desk.a.command("AT+VRX"), "CONNECT");
    desk.wait(1_s);
    const VoiceInput recording(desk.a.take_input());
    EXPECT_NEAR(recording.data.size(), 16000, 1600);
    EXPECT_EQ(recording.data.find_first_not_of('\0'), std::string::npos);
    desk.a.send(dle('!'));
    ASSERT_TRUE(desk.a.wait_for("OK\r\n"));

    ASSERT_EQ(desk.a.command("AT+VLS=4"), "OK");
    ASSERT_EQ(desk.a.command("AT+VTX"), "CONNECT");
    desk.a.send(std::string(16000, 'U') + dle(k41::dle::etx));
    EXPECT_EQ(desk.a.result(3_s), "OK");
    EXPECT_TRUE(desk.exchange.log().empty());
}

TEST(VoiceCommands, ADataCallWorksAfterAVoiceCall) {
    Call call(default_line, "AT+MS=V22B,0;+FCLASS=8");
    ASSERT_EQ(call.a.command("ATDT102"), "OK");
    ASSERT_TRUE(call.b.wait_for(dle('R')));
    ASSERT_EQ(call.b.command("AT+VLS=1"), "OK");
    for (Terminal* terminal : {&call.a, &call.b}) ASSERT_EQ(terminal->command("ATH"), "OK");
    call.wait(9_s);
    EXPECT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_TRUE(call.carries_both_ways(all_byte_values()));
}

TEST(VoiceEvents, KeysOfAnotherModemArriveInEveryState) {
    Call call(default_line, "AT+FCLASS=8");
    ASSERT_EQ(call.a.command("ATDT102"), "OK");
    ASSERT_TRUE(call.b.wait_for(dle('R')));
    ASSERT_EQ(call.b.command("AT+VLS=1"), "OK");
    const auto press = [&](char key) {
        call.wait(300_ms);
        call.b.input.clear();
        EXPECT_EQ(call.a.reply_to(std::string("AT+VTS={") + key + ",20}").find(k41::dle::escape), std::string::npos);
        call.wait(300_ms);
        return call.b.take_input();
    };
    EXPECT_EQ(press('5'), key_report('5'));
    ASSERT_EQ(call.b.command("AT+VRX"), "CONNECT");
    EXPECT_EQ(VoiceInput(press('#')).events, "/#~");
    call.b.send(dle('!'));
    ASSERT_TRUE(call.b.wait_for("OK\r\n"));
    ASSERT_EQ(call.b.command("AT+VTX"), "CONNECT");
    EXPECT_EQ(press('*'), key_report('*'));
}

TEST(VoiceEvents, TonesAreSentAsAsked) {
    struct Element {
        const char* command;
        std::vector<double> tones, not_there;
    };
    // clang-format off
    const Element elements[] = {
        {"AT+VTS=[700,1900,50]", {700, 1900}, {1209, 1477}},
        {"AT+VTS={,50}",         {941, 1209}, {852, 1477}},  // a key without its character is the star
        {"AT+VTS={9,50}",        {852, 1477}, {941, 1209}},
        {"AT+VTS={7}",           {852, 1209}, {941, 1477}},  // for the default duration
        {"AT+VTS=[]",            {},          {697, 852, 941, 1209, 1336, 1477}},
        {"AT+VTS={}",            {},          {697, 852, 941, 1209, 1336, 1477}},
    };
    // clang-format on
    VoiceDesk desk;
    ASSERT_EQ(desk.a.command("AT+VTD=50"), "OK");
    for (const auto& [command, tones, not_there] : elements) {
        desk.phone.heard.clear();
        ASSERT_EQ(desk.a.command(command), "OK");
        desk.wait(500_ms);
        const auto tone = std::span(desk.phone.heard).subspan(1600, 1600),
                   after = std::span(desk.phone.heard).last(1600);
        for (const double hz : tones) {
            EXPECT_GT(dbm_at(tone, hz, 8000), -35) << command << " " << hz;
            EXPECT_LT(dbm_at(after, hz, 8000), -60) << command << " " << hz;
        }
        for (const double hz : not_there) EXPECT_LT(dbm_at(tone, hz, 8000), -45) << command << " " << hz;
    }
    // Elements are separated by commas; keys run together are no list, and nothing is sent.
    desk.phone.heard.clear();
    EXPECT_EQ(desk.a.command("AT+VTS=12"), "ERROR");
    desk.wait(500_ms);
    EXPECT_LT(dbm_at(desk.phone.heard, 697, 8000), -60);
}

// Each element goes out once and in turn: between two keys the line is quiet for the pause asked for. An empty element
// asks the tone generator for the key 0, whose row in its table is the empty one: a silence of the default length.
TEST(VoiceEvents, KeysAreSeparatedByTheirPauses) {
    struct Run {
        bool loud;
        int blocks;  // of 10 ms
    };
    const auto runs_of = [](const char* command) {
        VoiceDesk desk;
        desk.phone.heard.clear();
        EXPECT_EQ(desk.a.command(command), "OK");
        desk.wait(200_ms);
        EXPECT_EQ(desk.a.take_input(), "");
        std::vector<Run> runs;
        for (std::size_t at = 0; at + 80 <= desk.phone.heard.size(); at += 80) {
            const auto block = std::span(desk.phone.heard).subspan(at, 80);
            const bool loud = std::ranges::any_of(block, [](i16 x) { return std::abs(x) > 300; });  // -38 dBm peak
            if (runs.empty() || runs.back().loud != loud) runs.push_back({loud, 0});
            ++runs.back().blocks;
        }
        if (!runs.empty() && !runs.front().loud) runs.erase(runs.begin());
        return runs;
    };
    const std::vector<Run> runs = runs_of("AT+VTS=4,[0,0,20],1,[0,0,20],1");
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(std::ranges::count(runs, true, &Run::loud), 3);
    for (const std::size_t pause : {1, 3}) EXPECT_GE(runs[pause].blocks, 18) << "pause " << pause / 2 + 1;

    const std::vector<Run> empty = runs_of("AT+VTS=4,,1");
    ASSERT_GE(empty.size(), 3u);
    EXPECT_EQ(std::ranges::count(empty, true, &Run::loud), 2);
    EXPECT_GE(empty[1].blocks, 28) << "the default 300 ms";
}

// The modem's own keys at 300/200 ms would pass for congestion, and their far echo comes back after they are over.
// What the far end sends once it has heard them is still reported, and so, once the echo has passed, is the last key.
TEST(VoiceEvents, OwnTonesAreNotReportedButTheFarEndsAre) {
    const auto then = [](Audio first, const Audio& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const Audio pause = chord({}, 0, 500_ms), seven = chord({852, 1209}, 6000, 150_ms),
                one = chord({697, 1209}, 6000, 150_ms);
    Audio busy;  // its first cycle may still fall within the time of the echo
    while (busy.size() < 5 * 8000) busy = then(busy, then(chord({480, 620}, 4000, 500_ms), pause));
    const std::pair<Audio, const char*> answers[] = {
        {then(then(seven, pause), then(then(one, pause), pause)), "/7~/1~"}, {busy, "b"}};

    const std::pair<rig::LineSettings, const char*> cases[] = {
        {default_line, "4,[0,0,20],1,[0,0,20],1"},
        {{.delay_ms = 154}, "4,[0,0,20],1,[0,0,20],1"},
        // The far echo of the 4 comes back over all of the near echo of the 1.
        {{.loss_db = 7, .delay_ms = 260, .near_echo_db = 22}, "4,[0,0,20],1"},
    };
    for (const auto& [line, keys] : cases) {
        for (const auto& [answer, events] : answers) {
            SCOPED_TRACE(testing::Message() << line.delay_ms << " ms each way, answering " << events);
            VoiceDesk desk(line);
            desk.a.send(std::string("AT+VTS=") + keys + "\r");
            desk.clock.run_until([&] { return desk.a.input.ends_with("OK\r\n"); }, 5_s);
            desk.wait(line.delay_ms * 1_ms);  // till the far end has heard the last key
            EXPECT_EQ(desk.hear(answer).events, events);
        }
    }
}

TEST(VoiceEvents, OwnCallingToneIsNotReported) {
    VoiceDesk desk;
    EXPECT_EQ(desk.a.command("AT+VTS=[1100,0,50],[0,0,300],[1100,0,50]"), "OK");
    Audio calls;  // as a fax machine makes them, from the moment the tones end; the first falls within their echo
    for (int burst = 0; burst < 3; ++burst)
        for (const auto& part : {chord({1100}, 8000, 500_ms), chord({}, 0, 3_s)})
            calls.insert(calls.end(), part.begin(), part.end());
    EXPECT_EQ(desk.hear(calls).events, "c");
}

TEST(VoiceEvents, CallingAndAnswerTones) {
    struct Case {
        double hz;
        Duration on, off;
        int bursts;
        const char* events;
    };
    for (const Case& tone :
         {Case{1100, 500_ms, 3_s, 2, "c"}, Case{1300, 600_ms, 1800_ms, 3, "e"}, Case{800, 500_ms, 3_s, 3, ""}}) {
        VoiceDesk desk;
        for (int burst = 0; burst < tone.bursts; ++burst) {
            desk.phone.say(chord({tone.hz}, 8000, tone.on));
            desk.phone.say(chord({}, 0, tone.off));
        }
        EXPECT_EQ(desk.hear({}).events, tone.events) << tone.hz << " Hz";
    }
}

// Which burst each report of a calling tone falls in, counted from 0 by the bursts' starts. A detection takes 300 ms
// of 1300 Hz or 400 ms of 1100 Hz. Three detections of 1300 Hz, however they fall, are a data calling tone: the
// tone here is quiet, as a loud one of more than half a second passes for speech, which stops the count. Two
// detections of 1100 Hz 2.7 to 3.7 s apart are a fax calling tone; one out of time starts the count again, and the
// next burst is then the first of a pair.
TEST(VoiceEvents, CallingToneCadences) {
    struct Case {
        double hz, peak;
        std::vector<std::pair<Duration, Duration>> bursts;  // on, off
        char event;
        std::vector<int> reported_in;
    };
    const auto times = [](int count, Duration on, Duration off) { return std::vector(count, std::pair{on, off}); };
    std::vector<std::pair<Duration, Duration>> early_first = times(4, 500_ms, 3_s);
    early_first[0].second = 1_s;
    const Case cases[] = {
        {1300, 300, times(1, 1500_ms, 3_s), 'e', {0}},
        {1300, 300, times(3, 600_ms, 2600_ms), 'e', {1}},
        {1300, 300, times(3, 400_ms, 1800_ms), 'e', {2}},
        {1100, 8000, times(3, 500_ms, 3_s), 'c', {1, 2}},
        {1100, 8000, early_first, 'c', {3}},
    };
    for (const Case& tone : cases) {
        VoiceDesk desk;
        std::vector<Duration> starts;
        for (Duration at = desk.now(); const auto& [on, off] : tone.bursts) {
            starts.push_back(at);
            at = at + on + off;
            desk.phone.say(chord({tone.hz}, tone.peak, on));
            desk.phone.say(chord({}, 0, off));
        }
        std::vector<int> reported_in;
        for (const Duration end = desk.now() + desk.phone.still_to_say() + 400_ms; desk.now() < end;) {
            desk.wait(10_ms);
            for (const char event : VoiceInput(desk.a.take_input()).events) {
                EXPECT_EQ(event, tone.event) << "case " << &tone - cases;
                reported_in.push_back(std::ranges::upper_bound(starts, desk.now()) - starts.begin() - 1);
            }
        }
        EXPECT_EQ(reported_in, tone.reported_in) << "case " << &tone - cases;
    }
}

// The country's filter is a broad band around 450 Hz, after a gain control: any steady tone in it will do.
TEST(VoiceEvents, DialToneIsASecondOfSteadyToneInItsBand) {
    const std::pair<Audio, const char*> cases[] = {
        {chord({350, 440}, 4000, 2_s), "d"},   {chord({425}, 8000, 2_s), "d"}, {chord({800}, 8000, 2_s), "d"},
        {chord({350, 440}, 4000, 700_ms), ""}, {chord({1500}, 8000, 2_s), ""}, {chord({425}, 100, 2_s), ""},
    };
    for (const auto& row : cases) {
        VoiceDesk desk;
        ASSERT_EQ(desk.a.command("AT+VRX"), "CONNECT");
        EXPECT_EQ(desk.hear(row.first).events, row.second) << "case " << &row - cases;
    }
}

TEST(VoiceEvents, MaskedEventsSendNothing) {
    VoiceDesk desk;
    const Audio five = chord({770, 1336}, 6000, 200_ms);
    EXPECT_EQ(desk.hear(five).events, "/5~");
    ASSERT_EQ(desk.a.command("AT+VEM=0"), "OK");
    const VoiceInput input = desk.hear(five);
    EXPECT_EQ(input.events + input.data, "");
}

TEST(VoiceEvents, SilenceIsReportedAtItsInterval) {
    VoiceDesk desk;
    ASSERT_EQ(desk.a.command("AT+VSD=128,10"), "OK");
    ASSERT_EQ(desk.a.command("AT+VRX"), "CONNECT");
    EXPECT_EQ(desk.hear(chord({}, 0, 400_ms)).events, "");
    EXPECT_EQ(desk.hear(chord({}, 0, 2_s)).events, "qss");
    EXPECT_EQ(desk.hear(chord({1500}, 8000, 3_s)).events, "");
}

// Busy tone, and the congestion tone of a number that does not exist, from the line and from the speakerphone.
TEST(VoiceEvents, DiallingReportsBusyTone) {
    for (const char* setting : {"AT+VRN=10", "AT+VRN=10;+VLS=7"}) {
        for (const char* number : {"101", "199"}) {
            Desk desk;
            ASSERT_EQ(desk.a.command("AT+FCLASS=8"), "OK");
            ASSERT_EQ(desk.a.command(setting), "OK");
            desk.a.send(std::string("ATDT") + number + "\r");
            EXPECT_TRUE(desk.a.wait_for(dle('b'), 12_s)) << setting << " " << number;
        }
    }
}

// Ring-back and busy tone, heard while dialling, are printed as results, which quiet mode keeps back.
TEST(VoiceEvents, QuietModeHoldsBackRingBackAndBusy) {
    for (const char* number : {"101", "202"}) {
        Desk desk;
        Telephone phone(desk.exchange, 202);
        ASSERT_EQ(desk.a.command("ATE0Q1"), "");
        desk.a.send("AT+FCLASS=8;+VRN=20;+VRA=70\r");
        desk.wait(500_ms);
        desk.a.send(std::string("ATDT") + number + "\r");
        desk.wait(12_s);
        EXPECT_EQ(printable(desk.a.take_input()), "") << number;
        desk.a.send("AT+VLS=0;Q0\r");
    }
}

TEST(VoiceEvents, DiallingEndsWhenRingBackStops) {
    Desk desk;
    Telephone phone(desk.exchange, 202);
    ASSERT_EQ(desk.a.command("AT+FCLASS=8"), "OK");
    ASSERT_EQ(desk.a.command("AT+VRN=20;+VRA=70"), "OK");
    desk.a.send("ATDT202\r");
    ASSERT_TRUE(desk.a.wait_for(dle('r'), 20_s));
    EXPECT_EQ(desk.a.result(15_s), "") << "it is still ringing";
    phone.lift();
    EXPECT_EQ(desk.a.result(10_s), "OK");
    EXPECT_EQ(desk.a.command("AT+VRX"), "CONNECT");
}

TEST(VoiceEvents, CallerIdIsBracketed) {
    Desk desk;
    desk.exchange.add_subscriber(202);
    ASSERT_EQ(desk.a.command("AT+FCLASS=8"), "OK");
    ASSERT_EQ(desk.a.command("AT+VCID=1"), "OK");
    desk.exchange.place_call(202, desk.a.number);
    desk.wait(9_s);
    const VoiceInput input(desk.a.input);
    EXPECT_EQ(input.events, "RX.R");
    EXPECT_NE(input.data.find("NMBR = 202\r\n"), std::string::npos);
}

}  // namespace
