// Error-correction mode, in a module that is built to offer it.
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"

namespace {

using namespace test;

const ModemOptions with_ecm{.module = "k41_ecm.so"};

// Both ends run class 2.0 on the module that offers error correction. The receiver's +FPS line
// gives 0 rows in this mode, so the tests compare the page bytes themselves to show that nothing
// was lost.
struct Ecm : testing::Test {
    // Leaves the call with the first page on its way. The end character decides what the receiver
    // is told after the page: ',' gives +FET:0, '.' gives +FET:2, and '!' marks an interrupt.
    void start(const std::string& page, char end) {
        start_fax_call(call);
        EXPECT_EQ(lines_to_result(call.a), "+FCO\nOK");
        call.a.send("AT+FDT\r");
        // The sixth value is error correction. If the two ends settled on 0 here, the noise and
        // stall checks that follow would be testing the wrong mode.
        EXPECT_EQ(lines_to_result(call.b), "+FCO\n+FCS:1,5,0,2,0,1,0,0\nOK");
        call.b.send("AT+FDR\r");
        feed_page(call.a, page, end);
        accept_page(call.b);
    }

    Call call{default_line, "AT+FCLASS=2.0;+FNR=0,1", 1, with_ecm, with_ecm};
};

TEST_F(Ecm, APageOfTwoBlocksArrivesIntactThroughNoiseAndPastASlowHost) {
    // A block holds at most 256 frames of 256 bytes, which is 65536, so the extra 777 bytes force
    // a second block.
    const std::string page = random_bytes(65536 + 777);
    start(page, ',');
    call.wait(2_s);
    // At 1800 bytes a second, 20 ms covers about 36 bytes. That damages a frame or two, which must
    // be sent again for the exact comparison below to hold.
    call.exchange.noise_burst(-20, rig::to_ticks(20_ms));
    call.wait(20_s);
    // The first block needs over 36 s of line time. The stall begins about 22 s in and lasts 35 s,
    // so the receiver has to hold the sender off around the block boundary.
    call.b.stall(true);
    call.wait(35_s);
    call.b.stall(false);
    EXPECT_TRUE(take_shielded(call.b) == page);
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,0,0,0,0\n+FET:0\nOK");
    // The sender's OK for its page comes only after the receiving host asks to go on, so this must
    // precede the wait on the other end.
    call.b.send("AT+FDR\r");
    EXPECT_EQ(lines_to_result(call.a), "OK");

    call.a.send("AT+FDT\r");
    feed_page(call.a, "short", '.');
    accept_page(call.b);
    EXPECT_EQ(take_shielded(call.b), "short");
    EXPECT_EQ(lines_to_result(call.b), "+FPS:1,0,0,0,0\n+FET:2\nOK");
    EXPECT_EQ(call.b.command("AT+FDR"), "+FHS:00\nOK");
    EXPECT_EQ(lines_to_result(call.a), "+FHS:00\nOK");
}

TEST_F(Ecm, ALineThatGetsWorseLowersTheRate) {
    const std::string page = random_bytes(3000);
    start(page, '.');
    // The noise rises only after start has seen rate 5 agreed, so the loss of that rate at the end
    // must come from retraining during the page.
    call.exchange.settings.noise_dbm = -39;
    EXPECT_TRUE(take_shielded(call.b, 200_s) == page);
    EXPECT_TRUE(lines_to_result(call.b).ends_with("+FET:2\nOK"));
    EXPECT_FALSE(call.b.command("AT+FCS?").starts_with("1,5,"));
}

TEST_F(Ecm, TheSenderGivesUpOnAReceiverThatIsNotReadyWithinT5) {
    start_fax_call(call);
    lines_to_result(call.a);
    call.a.send("AT+FDT\r");
    lines_to_result(call.b);
    call.b.send("AT+FDR\r");
    feed_page(call.a, "short", '.');
    const Duration page_sent = call.now();
    EXPECT_EQ(lines_to_result(call.b), "CONNECT");
    call.b.send("\x11");  // and never DC2: DC1 is only XON in class 2.0
    EXPECT_EQ(lines_to_result(call.a), "+FHS:50\nOK");
    // The lower bound shows that the sender waits out the full T5 of 60 s. The upper one leaves 15
    // s for sending the page and ending the call.
    EXPECT_TRUE(call.now() - page_sent > 60_s && call.now() - page_sent < 75_s);
}

TEST_F(Ecm, APartialPageSignalThatIsNeverAnsweredEndsTheCall) {
    start(random_bytes(3000), '.');
    // 3000 bytes take about 1.7 s at 1800 bytes a second, so a cut after 1 s falls inside the
    // page.
    call.wait(1_s);
    call.exchange.settings.cut = true;
    EXPECT_EQ(lines_to_result(call.a), "+FHS:54\nOK");
    EXPECT_TRUE(lines_to_result(call.b).ends_with("+FHS:72\nOK"));
}

TEST_F(Ecm, AProcedureInterruptHandsTheCallToTheOperators) {
    for (Terminal* host : {&call.a, &call.b}) host->command("AT+FIE=1");
    start("short", '!');
    // The '!' only marks the interrupt, and the usual end of page still has to follow. The
    // receiver then reports +FET:5 where '.' alone gives +FET:2.
    call.a.send("\x10.");
    EXPECT_EQ(take_shielded(call.b), "short");
    EXPECT_TRUE(lines_to_result(call.b).ends_with("+FET:5\nOK"));
    EXPECT_EQ(call.b.command("AT+FDR"), "+FVO\nOK");
    EXPECT_EQ(lines_to_result(call.a), "+FVO\nOK");
}

// The receiving host asks by its page status; a sender that takes interrupts agrees, and one that does not hangs up.
TEST(EcmReceiver, ItsHostCanAskForAnInterrupt) {
    for (const auto& [setting, sender_ending, receiver_ending] :
         {std::tuple{"AT+FIE=1", "+FVO\nOK", "+FVO\nOK"}, {"AT+FIE=0", "+FHS:58\nOK", "+FHS:A3\nOK"}}) {
        SCOPED_TRACE(setting);
        Call call{default_line, "AT+FCLASS=2.0;+FNR=0,1", 1, with_ecm, with_ecm};
        call.a.command(setting);
        start_fax_call(call);
        lines_to_result(call.a);
        call.a.send("AT+FDT\r");
        lines_to_result(call.b);
        call.b.send("AT+FDR\r");
        feed_page(call.a, "short", ',');
        accept_page(call.b);
        EXPECT_EQ(take_shielded(call.b), "short");
        EXPECT_TRUE(lines_to_result(call.b).ends_with("+FET:0\nOK"));
        // The status must be set before +FDR on the same line, because +FDR is what sends the
        // reply to the page.
        call.b.send("AT+FPS=5;+FDR\r");
        EXPECT_EQ(lines_to_result(call.a), sender_ending);
        EXPECT_EQ(lines_to_result(call.b), receiver_ending);
    }
}

// A class 1 script answers as a receiver that asks for an interrupt after the page.
TEST(EcmSender, AReceiversInterruptIsAgreedToOnlyWhenInterruptsAreEnabled) {
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"+FIE=1", "FF 13 AC", "FF 13 BF 3F 00 00 00", "+FVO\nOK"},     // PIP: PPS-PRI-EOP agrees
        {"+FIE=1", "FF 13 2C", "FF 13 BF 3F 00 00 00", "+FVO\nERROR"},  // PIN
        {"+FIE=0", "FF 13 AC", "FF 13 FB", "+FHS:58\nOK"},
    };
    for (const auto& [setting, response, agreement, ending] : cases) {
        SCOPED_TRACE(response);
        // Only the caller gets the module with error correction. The other end is scripted frame
        // by frame and needs no support of its own.
        Call call(default_line, "", 1, with_ecm);
        Class1Host script(call.b);
        EXPECT_EQ(call.a.command(std::string("AT+FCLASS=2.0;") + setting), "OK");
        call.b.command("AT+FCLASS=1");
        start_fax_call(call);
        // F8 is 78 with its extend bit set, so one more octet follows, and the 04 in it offers
        // error correction. The caller takes it up by repeating F8 04 in its answer.
        script.send_after_answering({"FF 13 80 00 6E F8 04"});
        EXPECT_EQ(lines_to_result(call.a), "+FCO\nOK");
        call.a.send("AT+FDT\r");
        EXPECT_EQ(script.receive(), "FF 13 83 00 62 F8 04");
        script.receive_data(145);
        script.send({"FF 13 84"});
        EXPECT_EQ(feed_page(call.a, "short", '.'), "CONNECT");
        script.receive_data(146);
        // The last three octets are the page, the block and the number of frames less one, so a
        // five-byte page in one frame gives three zeros.
        EXPECT_EQ(script.receive(), "FF 13 BF 2F 00 00 00");
        script.send({response});
        EXPECT_EQ(script.receive(), agreement);
        EXPECT_EQ(lines_to_result(call.a), ending);
    }
}

}  // namespace
