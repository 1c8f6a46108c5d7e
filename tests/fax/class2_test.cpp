// Whole fax calls between two of these modems in class 2 and class 2.0.
#include "tests/support/dialogue.h"
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"

namespace {

using namespace test;

const std::string first_page = page_bytes(code_1d(sample_page(60, 1)));
const std::string second_page = page_bytes(code_1d(sample_page(40, 2)));

// Takes a class 2 call as far as the point where the sender gives +FDT and the receiver +FDR.
void start_sending(Call& call) {
    start_fax_call(call);
    EXPECT_TRUE(lines_to_result(call.a).ends_with("OK"));
    call.a.send("AT+FDT\r");
    EXPECT_TRUE(lines_to_result(call.b).ends_with("OK"));
    call.b.send("AT+FDR\r");
}

TEST(Class2, ADocumentOfTwoPagesCrosses) {
    Call call(default_line, "AT+FCLASS=2");
    call.a.command("AT+FLID=\"101\"");
    call.b.command("AT+FLID=\"102\";+FDCC=,,,,,,,5");
    start_fax_call(call);
    EXPECT_EQ(lines_to_result(call.a), "+FCON\n+FCSI:\"                 102\"\n+FDIS:1,5,0,2,0,0,0,5\nOK");
    expect_refused(call.a, {"AT+FCLASS=0", "AT+FET=2"});
    call.a.send("AT+FDT\r");
    EXPECT_EQ(lines_to_result(call.b), "+FCON\n+FTSI:\"                 101\"\n+FDCS:1,5,0,2,0,0,0,5\nOK");
    call.b.send("AT+FDR\r");

    EXPECT_EQ(feed_page(call.a, first_page), "+FDCS:1,5,0,2,0,0,0,5\nCONNECT");
    EXPECT_EQ(accept_page(call.b), "+FCFR\nCONNECT");
    EXPECT_EQ(lines_to_result(call.a), "OK");
    call.a.send("AT+FET=0\r");
    EXPECT_EQ(lines_in(mirrored(take_shielded(call.b))), lines_in(first_page));
    EXPECT_EQ(lines_to_result(call.b), "+FPTS:1,60,0,0,0\n+FET:0\nOK");
    call.b.send("AT+FDR\r");
    EXPECT_EQ(lines_to_result(call.a), "+FPTS:1\nOK");

    // White lines are so short that each must be filled out to the receiver's 20 ms.
    const std::string white_page = page_bytes(code_1d(Page(50, Row(page_width))));
    call.a.send("AT+FDT\r");
    EXPECT_EQ(feed_page(call.a, white_page), "CONNECT");
    EXPECT_EQ(accept_page(call.b), "CONNECT");
    const std::string received = mirrored(take_shielded(call.b));
    EXPECT_EQ(lines_in(received), lines_in(white_page));
    EXPECT_GE(received.size(), 50u * 36);

    // A host that never gives +FET has ended the document.
    EXPECT_EQ(lines_to_result(call.a), "OK");
    EXPECT_EQ(lines_to_result(call.b), "+FPTS:1,50,0,0,0\n+FET:2\nOK");
    EXPECT_EQ(call.b.command("AT+FDR"), "+FHNG:0\nOK");
    EXPECT_EQ(lines_to_result(call.a), "+FPTS:1\n+FHNG:0\nOK");
    expect_dialogue(call.a, {{"AT+FCLASS?", "0\nOK"}});
}

TEST(Class2Point0, TwoDocumentsCrossWithAChangeOfCodingBetweenThem) {
    Call call(default_line, "AT+FCLASS=2.0;+FNR=1,1,1,0;+FCC=1,3,0,2,1");
    const std::string coded_2d = page_bytes(code_2d(sample_page(32)), 0, true);
    start_sending(call);
    EXPECT_EQ(feed_page(call.a, coded_2d, ';'), "+FCS:1,3,0,2,1,0,0,0\nCONNECT");
    EXPECT_EQ(accept_page(call.b), "CONNECT");
    EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(coded_2d));
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,20,0,0,0\n+FET:1\nOK");
    call.b.send("AT+FDR\r");
    EXPECT_EQ(lines_to_result(call.a), "OK");

    call.a.send("AT+FIS=0,1,,,0;+FDT\r");
    EXPECT_EQ(feed_page(call.a, second_page, '.'), "+FCS:0,1,0,2,0,0,0,0\nCONNECT");
    EXPECT_EQ(accept_page(call.b), "+FCS:0,1,0,2,0,0,0,0\nCONNECT");
    EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(second_page));
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,28,0,0,0\n+FET:2\nOK");
    EXPECT_EQ(call.b.command("AT+FDR"), "+FHS:00\nOK");
    EXPECT_EQ(lines_to_result(call.a), "+FHS:00\nOK");
}

TEST(Class2Point0, TheCallerPollsADocument) {
    Call call(default_line, "AT+FCLASS=2.0;+FNR=1,0,1,0");
    call.a.command("AT+FSP=1;+FPI=\"me\"");
    call.b.command("AT+FLP=1");
    start_fax_call(call);
    EXPECT_EQ(lines_to_result(call.a), "+FCO\n+FIS:1,5,0,2,0,0,0,0\n+FPO\nOK");
    call.a.send("AT+FDR\r");
    EXPECT_EQ(lines_to_result(call.b), "+FCO\n+FPI:\"                  me\"\n+FTC:1,5,0,2,0,0,0,0\nOK");
    call.b.send("AT+FDT\r");
    EXPECT_EQ(lines_to_result(call.a), "OK");
    call.a.send("AT+FDR\r");
    EXPECT_EQ(feed_page(call.b, first_page, '.'), "CONNECT");
    EXPECT_EQ(accept_page(call.a), "CONNECT");
    EXPECT_EQ(lines_in(take_shielded(call.a)), lines_in(first_page));
    EXPECT_EQ(lines_to_result(call.a), "+FPS:1,3C,0,0,0\n+FET:2\nOK");
    EXPECT_EQ(call.a.command("AT+FDR"), "+FHS:00\nOK");
    EXPECT_EQ(lines_to_result(call.b), "+FHS:00\nOK");
}

// The host's octets cross in NSF and NSC from the station that offers, and in NSS from the one that sends; each
// takes the place of that station's identity frame. The poller then ends the session in place of taking the page.
TEST(Class2Point0, NonStandardFramesCarryTheHostsOctets) {
    Call call(default_line, "AT+FCLASS=2.0;+FNR=0,0,1,1");
    call.a.command("AT+FSP=1;+FNS=\"B5 00\";+FNS=\"4B 31\"");
    call.b.command("AT+FLP=1;+FLI=\"102\";+FNS=\"AD 00 7E\"");
    start_fax_call(call);
    EXPECT_EQ(lines_to_result(call.a), "+FCO\n+FNF:AD 00 7E\n+FPO\nOK");
    call.a.send("AT+FDR\r");
    EXPECT_EQ(lines_to_result(call.b), "+FCO\n+FNC:B5 00 4B 31\nOK");
    call.b.send("AT+FDT\r");
    EXPECT_EQ(lines_to_result(call.a), "+FNS:AD 00 7E\nOK");
    call.wait(4_s);  // for the end of the training check, which the poller's DCN would otherwise meet
    EXPECT_EQ(call.a.command("AT+FKS"), "+FHS:02\nOK");
    EXPECT_EQ(lines_to_result(call.b), "+FHS:24\nOK");
}

// A host that gives +FK, or +FKS in class 2.0, where it should give +FDR ends the session there and then. The sender
// is told that its post-page message got a disconnection for an answer.
TEST(Class2, TheReceivingHostEndsTheSessionBetweenPages) {
    const std::tuple<const char*, const char*, const char*, const char*> classes[] = {
        {"AT+FCLASS=2", "AT+FK", "+FHNG:2\nOK", "+FHNG:51\nOK"},
        {"AT+FCLASS=2.0", "AT+FKS", "+FHS:02\nOK", "+FHS:51\nOK"},
    };
    for (const auto& [setting, end, receiver_ending, sender_ending] : classes) {
        SCOPED_TRACE(setting);
        Call call(default_line, setting);
        const bool class2 = std::string_view(setting).ends_with('2');
        start_sending(call);
        feed_page(call.a, first_page, class2 ? '\x03' : ',');
        accept_page(call.b);
        if (class2) {
            EXPECT_EQ(lines_to_result(call.a), "OK");
            call.a.send("AT+FET=0\r");
        }
        take_shielded(call.b);
        EXPECT_TRUE(lines_to_result(call.b).ends_with("+FET:0\nOK"));
        EXPECT_EQ(call.b.command(end), receiver_ending);
        EXPECT_EQ(lines_to_result(call.a), sender_ending);
        for (Terminal* host : {&call.a, &call.b})
            expect_dialogue(*host, {{"AT+FDT", "ERROR"}, {"AT+FCLASS?", "0\nOK"}});
    }
}

// A page begins at its first EOL: the marks that a sender puts before it are the line's idle, not page data.
TEST(Class2, TheMarksBeforeAPageAreLeftOut) {
    Call call(default_line, "AT+FCLASS=2");
    start_sending(call);
    feed_page(call.a, std::string(40, '\xFF') + first_page);
    accept_page(call.b);
    EXPECT_EQ(lines_to_result(call.a), "OK");
    call.a.send("AT+FET=2\r");
    const std::string received = take_shielded(call.b);
    EXPECT_NE(received.front(), '\xFF');
    EXPECT_EQ(lines_in(mirrored(received)), lines_in(first_page));
    EXPECT_TRUE(lines_to_result(call.b).starts_with("+FPTS:1,60,0,0,0"));
}

// Over a satellite, with little loss, each end hears the far echo of its own frames after the round trip, while it
// waits for the answer or the page; and the last frame, DCN, is still on its way when the sender hangs up.
TEST(Class2Point0, TwoPagesCrossALineWithASatelliteDelay) {
    for (const char* module : {"k41.so", "k41_ecm.so"}) {
        SCOPED_TRACE(module);
        const ModemOptions options{.module = module};
        Call call({.loss_db = 7, .delay_ms = 300}, "AT+FCLASS=2.0", 1, options, options);
        start_fax_call(call);
        EXPECT_TRUE(lines_to_result(call.a).ends_with("OK"));
        call.a.send("AT+FDT\r");
        EXPECT_TRUE(lines_to_result(call.b).ends_with("OK"));
        for (const auto& [page, end] : {std::pair{first_page, ','}, {second_page, '.'}}) {
            call.b.send("AT+FDR\r");
            if (end == '.') {
                EXPECT_EQ(lines_to_result(call.a), "OK");
                call.a.send("AT+FDT\r");
            }
            feed_page(call.a, page, end);
            accept_page(call.b);
            EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(page));
            EXPECT_TRUE(lines_to_result(call.b).ends_with("OK"));
        }
        EXPECT_EQ(call.b.command("AT+FDR"), "+FHS:00\nOK");
        EXPECT_EQ(lines_to_result(call.a), "+FHS:00\nOK");
    }
}

TEST(Class2Point0, AGarbledPageIsRefusedAndSentAgainMoreSlowly) {
    Call call(default_line, "AT+FCLASS=2.0;+FNR=0,1");
    start_sending(call);
    feed_page(call.a, first_page.substr(0, 200) + random_bytes(8000) + page_bytes({}), '.');
    accept_page(call.b);
    take_shielded(call.b);
    const std::string verdict = lines_to_result(call.b);
    EXPECT_TRUE(verdict.starts_with("+FPS:2,") && verdict.ends_with("+FET:2\nERROR")) << verdict;
    call.b.send("AT+FDR\r");
    EXPECT_EQ(lines_to_result(call.a), "ERROR");

    call.a.send("AT+FDT\r");
    EXPECT_EQ(feed_page(call.a, first_page, '.'), "+FCS:1,4,0,2,0,0,0,0\nCONNECT");
    EXPECT_EQ(accept_page(call.b), "+FCS:1,4,0,2,0,0,0,0\nCONNECT");
    EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(first_page));
}

TEST(Class2Point0, AProcedureInterruptHandsTheCallToTheOperators) {
    Call call(default_line, "AT+FCLASS=2.0;+FIE=1");
    start_sending(call);
    feed_page(call.a, second_page, '!');
    call.a.send("\x10.");
    accept_page(call.b);
    take_shielded(call.b);
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,28,0,0,0\n+FET:5\nOK");
    EXPECT_EQ(call.b.command("AT+FDR"), "+FVO\nOK");
    EXPECT_EQ(lines_to_result(call.a), "+FVO\nOK");
    expect_dialogue(call.a, {{"AT+FDT", "ERROR"}, {"ATH"}});
}

// The receiving host asks with its page status; the sender agrees by the interrupting form of its message, which the
// receiver answers again before both hand over. A negative one is reported to the sender's host as ERROR.
TEST(Class2Point0, TheReceivingHostCanAskForAnInterrupt) {
    for (const auto& [status, ending] : {std::pair{"4", "+FVO\nERROR"}, {"5", "+FVO\nOK"}}) {
        SCOPED_TRACE(status);
        Call call(default_line, "AT+FCLASS=2.0;+FIE=1");
        start_sending(call);
        feed_page(call.a, second_page, ',');
        accept_page(call.b);
        take_shielded(call.b);
        EXPECT_EQ(lines_to_result(call.b), "+FPS:1,28,0,0,0\n+FET:0\nOK");
        call.b.send(std::string("AT+FPS=") + status + ";+FDR\r");
        EXPECT_EQ(lines_to_result(call.a), ending);
        EXPECT_EQ(lines_to_result(call.b), "+FVO\nOK");
    }
}

// Without interrupts the sender takes PIP to EOM as a confirmation. The receiver sends no new capabilities after it,
// so the next document starts from the ones it sent first.
TEST(Class2Point0, APositiveInterruptToEomLeadsToTheNextDocument) {
    Call call(default_line, "AT+FCLASS=2.0");
    start_sending(call);
    feed_page(call.a, first_page, ';');
    accept_page(call.b);
    take_shielded(call.b);
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,3C,0,0,0\n+FET:1\nOK");
    call.b.send("AT+FPS=5;+FDR\r");
    EXPECT_EQ(lines_to_result(call.a), "OK");
    call.a.send("AT+FDT\r");
    EXPECT_TRUE(feed_page(call.a, second_page, '.').ends_with("CONNECT"));
    EXPECT_TRUE(accept_page(call.b).ends_with("CONNECT"));
    EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(second_page));
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,28,0,0,0\n+FET:2\nOK");
    EXPECT_EQ(call.b.command("AT+FDR"), "+FHS:00\nOK");
    EXPECT_EQ(lines_to_result(call.a), "+FHS:00\nOK");
}

TEST(Class2Point0, AReceivingHostIsToldHowFullTheBufferIs) {
    Call call(default_line, "AT+FCLASS=2.0");
    start_sending(call);
    feed_page(call.a, page_bytes(code_1d(sample_page(200))), '.');
    EXPECT_EQ(lines_to_result(call.b), "CONNECT");
    call.wait(1_s);  // the line port is full by now
    call.b.send("?");
    EXPECT_TRUE(
        call.b.wait_for("\x10"
                        "8",
                        100_ms));
}

// A host that held the page back with XOFF is told by DLE DC2, once it has let it go and caught up, that the modem
// holds almost nothing more.
TEST(Class2Point0, AReceivingHostThatCaughtUpIsToldSo) {
    Call call(default_line, "AT+FCLASS=2.0");
    const std::string page = page_bytes(code_1d(sample_page(200)));
    start_sending(call);
    feed_page(call.a, page, '.');
    EXPECT_EQ(accept_page(call.b), "CONNECT");
    call.wait(300_ms);
    call.b.send("\x13");
    call.wait(1_s);
    call.b.send("\x11");
    std::string data, reports;
    for (std::string byte; !(byte = call.b.receive(1, 100_s)).empty();) {
        if (byte != "\x10") {
            data += byte;
        } else if ((byte = call.b.receive(1, 100_s)) != "\x03") {
            (byte == "\x10" ? data : reports) += byte;
        } else {
            break;
        }
    }
    EXPECT_EQ(reports, "\x12");
    EXPECT_EQ(lines_in(data), lines_in(page));
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,C8,0,0,0\n+FET:2\nOK");
}

// The far end offers its capabilities and then never answers. Each time the response timer (3 s) runs out without
// flags, DCS and the training check go again, as the same command; when the third has gone unanswered, DCN follows
// after the same wait. Each pause, from the end of the check to the end of the next frame, is that timer with the
// turn-round gap, a second of preamble and the frame itself.
TEST(Class2, AnUnansweredDcsIsRepeatedEachTimeTheResponseTimerRunsOut) {
    constexpr Duration response_timer = 3_s;
    constexpr int v17_14400_long_training = 145;
    Call call;
    call.a.command("AT+FCLASS=2");
    call.b.command("AT+FCLASS=1");
    start_fax_call(call);
    Class1Host far_end(call.b);
    far_end.send_after_answering({"FF 13 80 00 6E 78"});
    EXPECT_TRUE(lines_to_result(call.a).ends_with("OK"));
    call.a.send("AT+FDT\r");

    const std::string dcs = far_end.receive();
    ASSERT_TRUE(dcs.starts_with("FF 13 83")) << dcs;
    for (const std::string& next : {dcs, dcs, std::string("FF 13 FB")}) {
        const std::string check = far_end.receive_data(v17_14400_long_training);
        ASSERT_NE(check.find(std::string(1000, '\0')), check.npos)
            << "a training check of " << check.size() << " bytes";
        const Duration check_ended = call.now();
        ASSERT_EQ(far_end.receive(), next);
        const i64 pause_ms = (call.now() - check_ended).milliseconds();
        EXPECT_GT(pause_ms, (response_timer + 1_s).milliseconds());
        EXPECT_LT(pause_ms, (response_timer + 2500_ms).milliseconds());
    }
    EXPECT_EQ(lines_to_result(call.a), "+FHNG:25\nOK");
}

TEST(Class2, AVoiceCallCanTurnIntoAFaxCall) {
    Call call;
    call.a.command("AT+FCLASS=2");
    call.b.command("AT+FCLASS=8");
    call.a.send("ATD102\r");
    ASSERT_TRUE(call.b.wait_for("\x10R"));
    EXPECT_EQ(call.b.command("AT+VLS=1"), "OK");
    call.wait(2_s);
    call.b.send("AT+FCLASS=2;+FBOR=1;A\r");
    EXPECT_TRUE(lines_to_result(call.a).ends_with("OK"));
    call.a.send("AT+FDT\r");
    EXPECT_TRUE(lines_to_result(call.b).ends_with("OK"));
    call.b.send("AT+FDR\r");
    feed_page(call.a, first_page);
    accept_page(call.b);
    EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(first_page));
}

TEST(Class2, BothEndsGiveUpWhenTheLineIsCutInAPage) {
    Call call(default_line, "AT+FCLASS=2");
    start_sending(call);
    feed_page(call.a, first_page);
    accept_page(call.b);
    call.wait(500_ms);
    call.exchange.settings.cut = true;
    EXPECT_EQ(lines_to_result(call.a), "OK");
    EXPECT_EQ(call.a.command("AT+FET=0", 30_s), "+FHNG:52\nOK");
    expect_dialogue(call.a, {{"AT+FAXERR?;+FHS?", "52\n52\nOK"}});
    take_shielded(call.b);
    EXPECT_TRUE(lines_to_result(call.b).ends_with("\n+FHNG:72\nOK"));
}

TEST(Class2, TheHostCanEndACallAtAnyPoint) {
    const std::pair<void (*)(Terminal&), const char*> ways[] = {
        {[](Terminal& host) { host.send("\x18"); }, "+FHNG:2\nOK"},
        {[](Terminal& host) { host.set_dtr(false); }, "OK"},
    };
    for (const auto& [abort, ending] : ways) {
        Call call(default_line, "AT+FCLASS=2");
        start_sending(call);
        feed_page(call.a, first_page);
        accept_page(call.b);
        call.wait(300_ms);
        abort(call.b);
        take_shielded(call.b);
        EXPECT_EQ(lines_to_result(call.b), ending);
        expect_dialogue(call.b, {{"AT+FAXERR?", "2\nOK"}});
        EXPECT_EQ(lines_to_result(call.a), "OK");
        expect_dialogue(call.a, {{"AT+FDR", "ERROR"}, {"AT+FK", "+FHNG:2\nOK"}});
    }
}

TEST(Class2, ClosingThePortInAPageLeavesNothingOfTheCallBehind) {
    Call call(default_line, "AT+FCLASS=2");
    start_sending(call);
    feed_page(call.a, first_page);
    accept_page(call.b);
    for (Terminal* end : {&call.a, &call.b}) {
        end->close();
        end->open();
        call.wait(2_s);
        EXPECT_EQ(end->take_input(), "");
        expect_dialogue(*end, {{"AT+MS=V22B;+FCLASS?", "0\nOK"}});
    }
    EXPECT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_TRUE(call.hang_up());
}

TEST(AdaptiveAnswer, TellsAFaxCallFromADataCall) {
    Call call(default_line, "AT+MS=V22B");
    call.a.command("AT+FCLASS=2");
    call.b.command("AT+FCLASS=2;+FAA=1");
    start_fax_call(call);
    EXPECT_TRUE(lines_to_result(call.a).ends_with("OK"));
    EXPECT_EQ(call.a.command("AT+FK"), "+FHNG:2\nOK");
    EXPECT_EQ(lines_to_result(call.b), "FAX\n+FCON\n+FHNG:71\nOK");

    call.wait(2_s);
    call.b.command("AT+FCLASS=2");
    EXPECT_EQ(call.dial(), "CONNECT 2400");
    EXPECT_TRUE(call.b.transcript.ends_with("\r\nDATA\r\n\r\nCONNECT 2400\r\n")) << call.b.transcript;
    EXPECT_TRUE(call.carries_both_ways(all_byte_values()));
}

}  // namespace
