// Class 1 between two of these modems, and a class 1 script as the far end that shows what class 2 puts on the line.
#include <algorithm>

#include "tests/support/dialogue.h"
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"
#include "tests/support/serial_bits.h"

namespace {

using namespace test;

const std::string page = page_bytes(code_1d(sample_page(30)));
const std::string default_dis = "FF 13 80 00 6E 78";

// A receiver's bytes need not begin where the sender's did.
bool has_bits(const std::string& received, const std::string& sent) {
    return bits_of(received).find(bits_of(sent)) != std::string::npos;
}

TEST(Class1, FramesAndDataCrossAndEveryEndingHasItsResult) {
    Call call(default_line, "AT+FCLASS=1");
    Class1Host a(call.a), b(call.b);
    start_fax_call(call);
    // The second frame is in by the time that the caller asks for it.
    b.send_after_answering({"FF 03 20 10 10 03", default_dis});
    EXPECT_EQ(a.receive_after_dialling(), default_dis);
    EXPECT_EQ(a.optional_frames, std::vector<std::string>{"FF 03 20 10 10 03"});

    // A page without RTC is given one.
    const std::string data = page.substr(0, 600);
    call.b.send("AT+FRM=96\r");
    a.send_data(96, std::string(200, '\0') + data);
    EXPECT_EQ(call.b.result(), "CONNECT");
    const std::string received = take_shielded(call.b);
    EXPECT_EQ(lines_in(received).at(10), lines_in(page).at(10));
    EXPECT_TRUE(received.ends_with(octets("00 18 00 18 00 18 00 18 00 18")));
    EXPECT_EQ(call.b.result(), "NO CARRIER");

    call.b.send("AT+FRM=96\r");
    EXPECT_EQ(call.a.command("AT+FTH=3"), "CONNECT");
    EXPECT_EQ(call.b.result(), "+FCERROR");
    // Silence comes only when the caller, given no frame for 5 s, stops its flags.
    EXPECT_EQ(call.b.command("AT+FRS=20", 3_s), "");
    EXPECT_EQ(call.a.result(), "ERROR");
    EXPECT_EQ(call.b.result(1_s), "OK");

    call.b.send("AT+FRH=3\r");
    EXPECT_EQ(call.a.command("AT+FTH=3"), "CONNECT");
    EXPECT_EQ(call.b.result(), "CONNECT");
    call.a.send(shielded(""));
    EXPECT_EQ(call.a.result(), "OK");
    EXPECT_EQ(call.b.result(), "NO CARRIER");
    expect_dialogue(call.a, {{"ATH"}, {"AT+FCLASS?", "0\nOK"}});
}

// Both ends in class 1, past the answerer's DIS.
struct Class1Call : Call {
    Class1Call() : Call(default_line, "AT+FCLASS=1") {
        start_fax_call(*this);
        b_host.send_after_answering({default_dis});
        EXPECT_EQ(a_host.receive_after_dialling(), default_dis);
    }

    Class1Host a_host{a}, b_host{b};
};

// A last zero may be fill, so the modem waits 5 s for more before it gives up; a DLE after it says that the host is
// still there, and the data ends as usual once the host stops.
TEST(Class1, OnlyAZeroLastMakesTheTransmitterWaitForMore) {
    Class1Call call;
    for (const auto& [ending, result] : {std::pair{std::string("\0\0\x10\x61", 4), "OK"}, {std::string(2, '\0'), ""}}) {
        EXPECT_EQ(call.a.command("AT+FTM=96"), "CONNECT");
        call.a.send(std::string(100, '\x55') + ending);
        EXPECT_EQ(call.a.result(2_s), result) << result;
        if (*result == '\0') {
            EXPECT_EQ(call.a.result(5_s), "ERROR");
        }
    }
}

// A fax program may discard its unread input as soon as it reads CONNECT, or a little after, as it may with a modem on
// a serial line, whose data follows CONNECT at the line's pace. The page begins without fill, so any loss shows in its
// lines.
TEST(Class1, AHostThatDiscardsItsInputAtConnectStillGetsTheWholePage) {
    for (const Duration discard_after : {0_ms, 20_ms}) {
        SCOPED_TRACE(testing::Message() << "discarded " << discard_after.milliseconds() << " ms after CONNECT");
        Class1Call call;
        call.b.send("AT+FRM=96\r");
        EXPECT_EQ(call.a.command("AT+FTS=7;+FTM=96"), "CONNECT");
        call.a.send(shielded(page));
        EXPECT_EQ(call.b.result(), "CONNECT");
        call.wait(discard_after);
        call.b.take_input();
        call.b.tty.read();
        EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(page));
        EXPECT_EQ(call.a.result(), "OK");
        EXPECT_EQ(call.b.result(), "NO CARRIER");
    }
}

// Whatever a call's first high-speed burst carries reaches the far host whole, though the receiver meets the rate for
// the first time: it may be page data as well as the training check, so no bit of it may be taken for a training error.
TEST(Class1, TheFirstDataOfACallArrivesWholeAtEveryModulation) {
    const std::string data = std::string(50, '\0') + random_bytes(300);
    for (const int modulation : {24, 48, 72, 96, 73, 97, 121, 145}) {
        Class1Call call;
        call.b.send("AT+FRM=" + std::to_string(modulation) + "\r");
        call.a_host.send_data(modulation, data);
        EXPECT_EQ(call.b.result(), "CONNECT") << modulation;
        EXPECT_TRUE(has_bits(take_shielded(call.b), data)) << modulation;
        EXPECT_EQ(call.b.result(), "NO CARRIER") << modulation;
    }
}

// RTC is six EOLs (T.4 4.1.4). A page that lacks some of them is given the rest as EOLs that carry a one bit, so that
// the receiving host always finds its end; a page that has them all is given nothing more. What the receiver makes of
// the carrier's end follows the page and breaks a run of EOLs, unless the sender's fill has first made it six.
// Six EOLs in a row, each at least eleven zeros and a one, perhaps with the one bit that tags the next line's coding.
bool contains_rtc(std::string_view bits) {
    for (std::size_t start = 0; start < bits.size(); ++start) {
        std::size_t at = start;
        int eols = 0;
        for (; eols < 6; ++eols) {
            const std::size_t zeros = at;
            while (at < bits.size() && bits[at] == '0') ++at;
            if (at - zeros < 11 || at == bits.size()) break;
            at += at + 1 < bits.size() && bits[at + 1] == '1' ? 2 : 1;
        }
        if (eols == 6) return true;
    }
    return false;
}

TEST(Class1, APageThatLacksPartOfItsRtcIsGivenTheRest) {
    const std::string eol = "000000000001", added_eol = "0000000000011000";
    const auto repeated = [](const std::string& bits, int times) {
        std::string all;
        for (int i = 0; i < times; ++i) all += bits;
        return all;
    };
    const std::pair<const char*, std::string> endings[] = {
        {"all six", repeated(eol, 6)},
        {"five", repeated(eol, 5)},
        {"two", repeated(eol, 2)},
        {"five with fill before each", repeated("00000" + eol, 5)},
        {"five that carry a one bit", repeated(eol + "1", 5)},
        {"none, and a line cut short", "0011010"},
    };
    std::string lines, last_line;
    for (const std::string& line : code_1d(sample_page(20))) {
        last_line = eol + line;
        lines += last_line;
    }

    Class1Call call;
    for (const auto& [name, ending] : endings) {
        call.b.send("AT+FRM=96\r");
        call.a_host.send_data(96, std::string(200, '\0') + packed(lines + ending));
        EXPECT_EQ(call.b.result(), "CONNECT");
        const std::string received = bits_of(take_shielded(call.b));
        EXPECT_EQ(call.b.result(), "NO CARRIER");

        const std::size_t page_end = received.rfind(last_line);
        ASSERT_NE(page_end, std::string::npos) << name;
        const std::string after = received.substr(page_end + last_line.size());
        EXPECT_TRUE(contains_rtc(after)) << name << ": " << after;
        if (ending == endings[0].second) {
            EXPECT_FALSE(after.ends_with(added_eol)) << after;
        }
    }
}

// The script calls; the modem under test answers in class 2.
struct ScriptedSender : testing::Test {
    ScriptedSender() {
        call.a.command("AT+FCLASS=1");
        call.b.command("AT+FCLASS=2;+FBOR=1");
        start_fax_call(call);
        EXPECT_EQ(script.receive_after_dialling(), default_dis);
    }

    Call call;
    Class1Host script{call.a};
};

TEST_F(ScriptedSender, ABadTrainingCheckGetsFttAndARepeatedCommandItsResponseAgain) {
    script.send({"FF 13 83 00 62 78"});
    EXPECT_EQ(lines_to_result(call.b), "+FCON\n+FDCS:1,5,0,2,0,0,0,0\nOK");
    call.b.send("AT+FDR\r");
    script.send_data(145, std::string(100, '\0') + random_bytes(50) + std::string(2500, '\0'));
    EXPECT_EQ(script.receive(), "FF 13 44");
    script.send({"FF 13 83 00 6A 78"});
    script.send_training_check(121, 1500);
    EXPECT_EQ(script.receive(), "FF 13 84");

    script.send_data(122, page.substr(0, 300) + page_bytes({}));
    EXPECT_EQ(accept_page(call.b), "+FCFR\n+FDCS:1,4,0,2,0,0,0,0\nCONNECT");
    EXPECT_EQ(lines_in(take_shielded(call.b)).at(0), lines_in(page).at(0));
    script.send({"FF 13 5F"});  // PRI-MPS, with interrupts off
    EXPECT_TRUE(lines_to_result(call.b).ends_with("+FET:0\nOK"));
    call.b.send("AT+FPTS=1;+FDR\r");
    EXPECT_EQ(script.receive(), "FF 13 8C");
    script.send({"FF 13 4F"});
    EXPECT_EQ(script.receive(), "FF 13 8C");
    EXPECT_EQ(lines_to_result(call.b), "+FHNG:73\nOK");
}

// A sender may change its settings after a confirmed page: the new DCS is the host's to accept with +FDR.
TEST_F(ScriptedSender, ANewDcsAfterAConfirmedPageAsksTheHostAgain) {
    script.send({"FF 13 83 00 6A 78"});
    EXPECT_EQ(lines_to_result(call.b), "+FCON\n+FDCS:1,4,0,2,0,0,0,0\nOK");
    call.b.send("AT+FDR\r");
    script.send_training_check(121, 1500);
    EXPECT_EQ(script.receive(), "FF 13 84");
    script.send_data(122, page.substr(0, 300) + page_bytes({}));
    EXPECT_EQ(accept_page(call.b), "+FCFR\nCONNECT");
    take_shielded(call.b);
    script.send({"FF 13 4F"});
    EXPECT_TRUE(lines_to_result(call.b).ends_with("+FET:0\nOK"));
    call.b.send("AT+FPTS=1;+FDR\r");
    EXPECT_EQ(script.receive(), "FF 13 8C");

    script.send({"FF 13 83 00 62 78"});
    EXPECT_EQ(lines_to_result(call.b), "+FDCS:1,5,0,2,0,0,0,0\nOK");
    call.b.send("AT+FDR\r");
    script.send_training_check(145, 1800);
    EXPECT_EQ(script.receive(), "FF 13 84");
}

// A fax call holds the line in command mode, but no loop can be made of it.
TEST_F(ScriptedSender, ALoopTestIsRefusedInAFaxCallAndDataCallsWorkAfterIt) {
    EXPECT_EQ(call.a.command("AT&T3"), "ERROR");
    EXPECT_EQ(call.a.command("ATH"), "OK");
    EXPECT_TRUE(lines_to_result(call.b).ends_with("OK"));
    call.wait(2_s);
    expect_dialogue(call.a, {{"AT+FCLASS=0;+MS=V22B"}});
    EXPECT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_TRUE(call.carries_both_ways("after the fax call"));
}

TEST_F(ScriptedSender, HostileFramesCannotForgeResponses) {
    const std::string forged = "\r\nKO\r\n\"\x10\x03";
    script.send({"FF 03 43 " + hex(forged), "FF 03 43", "FF 13 83"});
    EXPECT_EQ(lines_to_result(call.b), "+FCON\n+FTSI:\"     OK  \"\n+FTSI:\"\"\n+FDCS:0,0,0,0,0,0,0,5\nOK");
    call.b.send("AT+FDR\r");
    EXPECT_EQ(script.receive(), "FF 13 44");
    script.send({"FF 13 2F"});  // the end of a page that never was
    EXPECT_EQ(lines_to_result(call.b), "+FHNG:101\nOK");
}

// This module offers no error correction, but obeys a sender that commands it.
TEST_F(ScriptedSender, ErrorCorrectionAsksForWhatIsMissingAndSkipsItOnlyAfterEor) {
    const std::string data = random_bytes(5 * 64 + 10);
    const auto send_frames = [&](std::initializer_list<char> numbers) {
        std::vector<std::string> frames = {octets("FF 03 06"), octets("FF 03 06 00")};  // two without data
        for (const char number : numbers) frames.push_back(octets("FF 03 06") + number + data.substr(number * 64, 64));
        frames.insert(frames.end(), 3, octets("FF 03 86"));
        script.send_data(96, hdlc_stream(frames));
    };
    const auto answer_to = [&](const char* command) {
        script.send({command});
        return script.receive();
    };
    script.send({"FF 13 83 00 46 F8 0C"});
    EXPECT_EQ(lines_to_result(call.b), "+FCON\n+FDCS:1,3,0,2,0,1,0,0\nOK");
    call.b.send("AT+FDR\r");
    script.send_training_check(96, 1200);
    EXPECT_EQ(script.receive(), "FF 13 84");

    send_frames({0, 1, 2, 4, 5});
    EXPECT_EQ(answer_to("FF 13 BF 00 00 00 05"), "FF 13 BC C8 " + hex(std::string(31, '\xFF')));
    send_frames({3});
    EXPECT_EQ(answer_to("FF 13 BF 00 00 00 05"), "FF 13 EC");  // the host has not yet said that it is ready
    EXPECT_EQ(accept_page(call.b), "+FCFR\nCONNECT");
    EXPECT_EQ(answer_to("FF 13 6F"), "FF 13 8C");

    send_frames({0, 2});
    EXPECT_TRUE(answer_to("FF 13 BF 4F 00 01 02").starts_with("FF 13 BC FA "));
    script.send({"FF 13 CF 4F"});
    EXPECT_EQ(take_shielded(call.b), data + data.substr(0, 64) + data.substr(128, 64));
    EXPECT_EQ(lines_to_result(call.b), "+FPTS:2,0,0,0,0\n+FET:0\nOK");
    call.b.send("AT+FDR\r");
    EXPECT_EQ(script.receive(), "FF 13 1C");

    send_frames({0});
    EXPECT_EQ(answer_to("FF 13 BF 2F 07 00 00"), "FF 13 FA");
    EXPECT_EQ(accept_page(call.b), "CONNECT");
    take_shielded(call.b);
    EXPECT_EQ(lines_to_result(call.b), "+FHNG:90\nOK");
}

// The modem under test calls in class 2; the script answers.
struct ScriptedReceiver : testing::Test {
    void start(const char* setting) {
        call.a.command(setting);
        call.b.command("AT+FCLASS=1");
        start_fax_call(call);
        script.send_after_answering({"FF 03 20 AD 00", default_dis});
    }

    Call call;
    Class1Host script{call.b};
};

TEST_F(ScriptedReceiver, TheRateFallsBackToTheMinimumAndNoFurther) {
    start("AT+FCLASS=2;+FMINSP=4;+FBUG=1");
    EXPECT_TRUE(lines_to_result(call.a).starts_with("+FCON\n+FNSF:AD 00\n+FDIS:"));
    call.a.send("AT+FDT\r");
    for (const auto& [rate, modulation] : {std::pair{"62", 145}, {"6A", 121}, {"6A", 121}, {"6A", 121}}) {
        EXPECT_EQ(script.receive(), std::string("FF 13 83 00 ") + rate + " 78");
        const std::string check = script.receive_data(modulation);
        const int bytes_per_second = modulation == 145 ? 1800 : 1500;
        EXPECT_NEAR(std::ranges::count(check, 0), 1.5 * bytes_per_second, 0.2 * bytes_per_second);
        script.send({"FF 13 44"});
    }
    EXPECT_EQ(script.receive(), "FF 13 FB");
    const std::string lines = lines_to_result(call.a);
    EXPECT_TRUE(lines.starts_with("+FHR:FF 13 44 ") && lines.ends_with("+FHNG:27\nOK")) << lines;
}

// A DIS in place of CFR is a new offer: the sender negotiates again, and gives up at the third.
TEST_F(ScriptedReceiver, ACapabilityFrameRepeatedForTheTrainingCheckIsANewOffer) {
    start("AT+FCLASS=2");
    lines_to_result(call.a);
    call.a.send("AT+FDT\r");
    for (const auto& [dcs, modulation, answer] :
         {std::tuple{"62 78", 145, "00 46 78"}, {"46 78", 96, "00 46 78"}, {"46 78", 96, "00 46 78"}}) {
        EXPECT_EQ(script.receive(), std::string("FF 13 83 00 ") + dcs);
        script.receive_data(modulation);
        script.send({std::string("FF 13 80 ") + answer});
    }
    EXPECT_EQ(script.receive(), "FF 13 FB");
    EXPECT_EQ(lines_to_result(call.a), "+FHNG:26\nOK");
}

TEST_F(ScriptedReceiver, ShieldedDataAndQuestionsInAPageAndNumericResults) {
    start("ATV0+FCLASS=2.0");
    ASSERT_TRUE(call.a.wait_for("\r\n+FCO\r\n0\r"));
    call.a.send("AT+FDT\r");
    script.receive();
    script.receive_data(145);
    script.send({"FF 13 84"});
    call.b.send("AT+FRM=146\r");
    ASSERT_TRUE(call.a.wait_for("AT+FDT\r1\r\x11"));
    call.a.send("\x10?");
    EXPECT_TRUE(receives(call.a, "7FE\r"));  // two rings of 1024, less the question
    call.a.send("two\x10\x1A-one\x10\x10-none\x10x" + page + "\x10.");
    EXPECT_EQ(call.b.result(), "CONNECT");
    EXPECT_TRUE(has_bits(take_shielded(call.b), "two\x10\x10-one\x10-none" + page.substr(0, 1)));
    EXPECT_EQ(call.b.result(), "NO CARRIER");
    EXPECT_EQ(script.receive(), "FF 13 2F");
    script.send({"FF 13 84"});  // CFR is no answer to EOP
    EXPECT_EQ(script.receive(), "FF 13 FB");
    EXPECT_TRUE(call.a.wait_for("\r\n+FHS:55\r\n0\r"));
}

}  // namespace
