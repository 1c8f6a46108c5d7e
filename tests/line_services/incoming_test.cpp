// Ringing, caller ID in its national forms, and a call that waits.
#include <numeric>

#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/ring_detector.h"
#include "platform/module.h"
#include "tests/support/call.h"
#include "tests/support/lines.h"

namespace {

using namespace test;
using namespace std::string_literals;

// Builds what a foreign exchange would send.
struct Signal {
    rig::Clip clip;

    // The clip grows first and the tone goes only into the new tail, so earlier sounds stay as
    // they are. Returning *this lets the calls be chained.
    Signal& tone(const rig::ProgressTone& tone, double ms) {
        const std::size_t start = clip.size();
        clip.resize(start + rig::line_samples(ms));
        tone.add_to(std::span(clip).subspan(start), 0);
        return *this;
    }
    // A tone with no frequencies only lengthens the clip.
    Signal& pause(double ms) { return tone({}, ms); }
    Signal& ring(double hz, double ms) { return tone({hz, 0, rig::TonePlan().ringing.dbm}, ms); }
    Signal& then(const rig::Clip& more) {
        clip.insert(clip.end(), more.begin(), more.end());
        return *this;
    }
    // The key's place in the string gives both of its tones: '5' is at 5, so row 5 / 4 = 1 is 770
    // Hz and column 5 % 4 = 1 is 1336 Hz. The keys must come from those sixteen characters, since
    // find has no usable index for others.
    Signal& keys(std::string_view keys) {
        constexpr double rows[] = {697, 770, 852, 941}, columns[] = {1209, 1336, 1477, 1633};
        for (const char key : keys) {
            const std::size_t place = std::string_view("123A456B789C*0#D").find(key);
            tone({rows[place / 4], columns[place % 4], -15}, 70).pause(70);
        }
        return *this;
    }
};

// All that the modem says meanwhile, with '|' between lines.
std::string said_during(Desk& desk, Duration time) {
    // Without the clearing, lines from before the wait would be counted in the answer.
    desk.a.input.clear();
    desk.wait(time);
    return joined_lines(desk.a.take_input());
}

// Each call gets a desk of its own, so no ring or setting carries over from one case to the next.
// The wait lasts as long as the clip, in whole milliseconds, and 2 s more, so that what the modem
// says after the last sound is caught too.
std::string answer_to(const Signal& signal, std::string_view setting) {
    Desk desk;
    EXPECT_EQ(desk.a.command(setting), "OK");
    desk.wait(1_s);
    desk.exchange.send_signal(desk.a.number, signal.clip);
    return said_during(desk, static_cast<int>(signal.clip.size() / rig::line_samples(1)) * 1_ms + 2_s);
}

TEST(Ringing, IsJudgedByFrequencyAndCadence) {
    // The first three cases vary mainly the frequency, where 16 and 60 Hz pass and 100 Hz does
    // not. The last two keep 25 Hz and vary the burst, where 160 ms is too short and 3500 ms too
    // long.
    const auto twice = [](double hz, double ms) { return Signal().ring(hz, ms).pause(3000).ring(hz, ms); };
    EXPECT_EQ(answer_to(twice(16, 2000), "AT"), "RING|RING|");
    EXPECT_EQ(answer_to(twice(60, 1000), "AT"), "RING|RING|");
    EXPECT_EQ(answer_to(twice(100, 2000), "AT"), "");
    EXPECT_EQ(answer_to(twice(25, 160), "AT"), "");
    EXPECT_EQ(answer_to(twice(25, 3500), "AT"), "");

    // Two bursts only 200 ms apart count as one ring, so six bursts give three RINGs.
    Signal pairs;
    for (int i = 0; i < 3; ++i) pairs.ring(25, 400).pause(200).ring(25, 400).pause(2000);
    EXPECT_EQ(answer_to(pairs, "AT+GCI=B4"), "RING|RING|RING|");
}

TEST(Ringing, WhereTheLineIsWatchedOnHookTheCodecMustConfirmIt) {
    // Denmark lets line audio in on hook for its caller ID: there the exchange's ringing, heard without its voltage,
    // is no ring.
    const Signal sound = Signal().ring(20, 2000).pause(4000).ring(20, 2000);
    EXPECT_EQ(answer_to(sound, "AT+VCID=1"), "RING|RING|");
    EXPECT_EQ(answer_to(sound, "AT+GCI=31;+VCID=1"), "");

    // The same setting with a real call from the exchange does ring, so the silence above comes
    // from the missing confirmation and not from a modem that ignores all rings.
    Desk desk;
    desk.exchange.add_subscriber(202);
    ASSERT_EQ(desk.a.command("AT+GCI=31;+VCID=1"), "OK");
    desk.exchange.place_call(202, desk.a.number);
    EXPECT_EQ(said_during(desk, 10_s), "RING|RING|");
}

TEST(Ringing, DistinctiveRingReportsTheCadence) {
    // The reports count tenths of a second: 1000 ms is 10 and 2000 ms is 20. DROF can come only
    // with the second burst, which ends the silence it measures.
    EXPECT_EQ(answer_to(Signal().ring(25, 1000).pause(2000).ring(25, 1000), "AT+VDR=1,5"),
              "DRON=10|RING|DROF=20|DRON=10|RING|");
}

// The pump's ring clock turns every 65.536 s, so an edge can carry the very time of the last one: right after the
// detector's reset, which forgets the last time, or a whole turn later. Either is a silence longer than any cadence's.
TEST(Ringing, AnEdgeAtTheTimeOfTheLastOneIsALongSilence) {
    using namespace k41::controller;
    // The module is linked into the test, which can then hand edges straight to its callback.
    Desk desk(default_line, 1, {.linked = {{init_module, cleanup_module}}});
    ASSERT_EQ(desk.a.command("ATZ"), "OK");
    desk.a.input.clear();
    // The cadence is judged by the times inside the events, so the 100 ms waits need not match
    // them; they only let each edge be dealt with.
    const auto edge = [&](u16 time_ms, u16 cycles) {
        sys_CallProgressCallback({k41::LineEventKind::ring, 0, time_ms, cycles});
        desk.wait(100_ms);
    };
    edge(0, 0);      // a ring begins
    edge(2000, 40);  // and ends: 20 Hz for 2 s
    edge(2000, 0);   // the next begins 65.536 s later
    edge(4000, 40);
    desk.wait(1_s);
    EXPECT_EQ(joined_lines(desk.a.take_input()), "RING|RING|");
}

TEST(Ringing, TheModemAnswersAfterS0RingsWithCallerIdBetween) {
    Desk desk;
    desk.exchange.add_subscriber(202);
    ASSERT_EQ(desk.a.command("ATS0=2+VCID=1"), "OK");
    desk.exchange.place_call(202, desk.a.number);
    // The caller ID comes in the silence after the first ring. With S0=2 the line is still ringing
    // then, and is answered only after the second RING.
    EXPECT_EQ(said_during(desk, 7_s), "RING|DATE = 0102|TIME = 0304|NMBR = 202|NAME = K41 RIG|");
    EXPECT_EQ(desk.exchange.state(desk.a.number), rig::CallState::ringing);
    EXPECT_EQ(said_during(desk, 3_s), "RING|");
    EXPECT_EQ(desk.exchange.state(desk.a.number), rig::CallState::talking);
}

TEST(CallerId, ComesInEachCountrysWay) {
    // One FSK message serves all the countries that use FSK, so the cases differ only in what goes
    // before it and in the setting. Its last field, 12310830, is shown as date 1231 and time 0830.
    const rig::Clip fsk = rig::caller_id_signal({"5551234567", "A N OTHER", "12310830"}, false);
    const std::string shown = "DATE = 1231|TIME = 0830|NMBR = 5551234567|NAME = A N OTHER|";
    const auto reversal = [] { return Signal{rig::polarity_reversal_signal()}.pause(300); };
    const auto first_ring = [] { return Signal().ring(25, 1000).pause(600); };

    EXPECT_EQ(answer_to(first_ring().then(fsk), "AT+VCID=0"), "RING|");
    // The same clip is shown in the next case, where the country setting makes a polarity reversal
    // announce caller ID.
    EXPECT_EQ(answer_to(reversal().then(fsk), "AT+VCID=1"), "");
    EXPECT_EQ(answer_to(reversal().then(fsk), "AT+GCI=B4;+VCID=1"), shown) << "United Kingdom";
    EXPECT_EQ(answer_to(Signal().ring(50, 250).pause(600).then(fsk), "AT+GCI=3D;+VCID=1"), shown) << "France";
    // In the DTMF form A opens the number and C closes it, and neither is shown.
    EXPECT_EQ(answer_to(reversal().keys("A0812345C"), "AT+GCI=A5;+VCID=1"), "NMBR = 0812345|") << "Sweden";
    EXPECT_EQ(answer_to(reversal().keys("A0812345C"), "AT+GCI=31;+VCID=1"), "NMBR = 0812345|") << "Denmark";
    EXPECT_EQ(answer_to(first_ring().then(fsk), "AT+GCI=16;+VCID=1"), "RING|" + shown) << "Brazil";
    EXPECT_EQ(answer_to(first_ring().keys("A0812345C"), "AT+GCI=16;+VCID=1"), "RING|NMBR = 0812345|") << "Brazil";
}

TEST(CallerId, NoMessageIsTrusted) {
    using namespace k41::controller;
    // The last byte brings the sum of all bytes to 0 modulo 256. For 80 03 02 01 35 the sum is BB,
    // so the byte would be 45, not the 00 of the last case below.
    const auto framed = [](char type, const std::string& body) {
        const std::string message = std::string{type, static_cast<char>(body.size())} + body;
        return message + static_cast<char>(-std::accumulate(message.begin(), message.end(), 0));
    };
    const std::string date = "DATE = 1231\nTIME = 0830\n";
    // Type 04 is eight characters of date and time and then the number, which is cut at 20; with
    // four characters nothing is shown. Type 80 is a row of fields, each a tag, a length and a
    // text: 02 is the number and 07 the name. Control characters are dropped from the text, and a
    // field whose length runs past the message is left out while those before it stay.
    const std::pair<std::string, std::string> cases[] = {
        {framed('\x04', "123108305551234"), date + "NMBR = 5551234\n"},
        {framed('\x04', "12310830P"), date + "NMBR = P\n"},
        {framed('\x04', "12310830" + std::string(80, '7')), date + "NMBR = " + std::string(20, '7') + "\n"},
        {framed('\x04', "1231"), ""},
        {framed('\x80', "\x07\x07X\r\nOK\x10Y"), "NAME = XOKY\n"},
        {framed('\x80',
                "\x02\x01"
                "5"
                "\x07\x60Z"),
         "NMBR = 5\n"},
        {framed('\x80', "\x02\x30" + std::string(0x30, '7')), ""},
        {framed('\x80', std::string(250, '\x01')), ""},
        {"\x80\x03\x02\x01"
         "5"
         "\x00"s,
         ""},  // a wrong checksum
    };
    Desk desk(default_line, 1, {.linked = {{init_module, cleanup_module}}});
    for (const auto& [message, shown] : cases) {
        // The message goes into the buffer as if it had been received, and the command then
        // formats whatever is there.
        caller_id_buffer = {};
        for (const char byte : message) caller_id_buffer.append(byte);
        EXPECT_EQ(desk.a.command("AT+VRID=0"), shown + "OK") << printable(message);
    }
    // The raw form shows the last case's bytes in hex, wrong checksum included, which the
    // formatted form held back.
    EXPECT_EQ(desk.a.command("AT+VRID=1"), "MESG = 800302013500\nOK");
}

TEST(CallWaiting, FollowsThePolicy) {
    Call call(default_line, "AT+PCW=1;+V34MOH=1");
    ASSERT_TRUE(call.dial().starts_with("CONNECT"));
    // The waiting call is announced only once the data call has run for a while; with this setting
    // it ends that call.
    call.wait(3_s);
    call.exchange.announce_waiting_call(call.a.number, {"303"});
    EXPECT_EQ(call.a.result(10_s), "NO CARRIER");
}

}  // namespace
