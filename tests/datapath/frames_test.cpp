// LAPM and MNP against a far end that is written out octet by octet, well-behaved and otherwise.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "modem/datapath/link/detection.h"
#include "modem/datapath/mnp/async_framing.h"
#include "tests/datapath/link_end.h"
#include "tests/datapath/octets.h"

namespace {

using namespace test;

struct Scripted : LinkEnd {
    using LinkEnd::LinkEnd;

    // The frames sent within `time`, separated by bars.
    std::string sends(Duration time = 10_ms) {
        std::string frames;
        for (i32 i = 0; i < k41::ticks(time); ++i) {
            pass();
            while (const LinePacket* frame = next_frame())
                frames += (frames.empty() ? "" : " | ") + to_hex(frame->frame());
        }
        return frames;
    }

    std::string answers(const std::string& frame) {
        receive(octets_of(from_hex(frame)));
        return sends();
    }
};

using Dialogue = std::vector<std::pair<std::string, std::string>>;

void play(Scripted& end, const Dialogue& dialogue) {
    for (const auto& [heard, said] : dialogue) EXPECT_EQ(end.answers(heard), said) << "after " << heard;
}

// ---- LAPM.

const std::string hdlc_group = "80 00 13 03 03 8E A9 00 05 02 04 00 06 02 04 00 07 01 0F 08 01 0F";
const std::string v42bis_group = "F0 00 0F 00 03 56 34 32 01 01 03 02 02 08 00 03 01 20";
const std::string v44_subfield =
    "FF 40 03 56 34 34 41 01 00 42 01 03 43 02 08 00 44 02 08 00 45 01 8C 46 01 8C 47 02 20 00 48 02 20 00";
const std::string xid = "03 AF 82 ";

struct LapmAnswerer : Scripted {
    explicit LapmAnswerer(const LinkSettings& settings = {}) : Scripted(settings, LinkStart::answer) {}

    void connect(const std::string& groups = hdlc_group) {
        answers(xid + groups);
        ASSERT_EQ(answers("03 7F"), "03 73");
    }
};

TEST(Lapm, TheCallerOffersEverythingThenAsksToConnect) {
    Scripted caller({}, LinkStart::originate);
    EXPECT_EQ(caller.sends(390_ms), "");
    EXPECT_EQ(caller.sends(200_ms), xid + hdlc_group + " " + v42bis_group + " " + v44_subfield);

    // An unknown parameter, 64 octets and a window of 2 from the caller, and V.42bis from the answerer only.
    play(caller,
         {{xid + "80 00 0A 55 01 00 06 02 02 00 08 01 02 F0 00 08 00 03 56 34 32 01 01 02", "03 7F"}, {"03 73", ""}});
    EXPECT_EQ(caller.link.statistics.compression, LinkCompression::v42bis_receive);
    caller.terminal.typed = std::string(1000, 'x');
    const std::string block = to_hex(std::string(64, 'x'));
    EXPECT_EQ(caller.sends(1_s), "03 00 00 " + block + " | 03 02 00 " + block);
}

TEST(Lapm, TheAnswererChoosesTheCompressor) {
    const std::string offer = xid + hdlc_group + " " + v42bis_group + " " + v44_subfield;
    EXPECT_EQ(LapmAnswerer().answers(offer), xid + hdlc_group + " " + v44_subfield);
    EXPECT_EQ(LapmAnswerer({.v44 = {}}).answers(offer), xid + hdlc_group + " " + v42bis_group);

    // V.44's directions and sizes are the sender's own, so they cross over.
    LapmAnswerer end;
    end.answers(xid + "FF 40 03 56 34 34 42 01 01 43 02 01 2C");
    EXPECT_EQ(end.link.statistics.compression, LinkCompression::v44_receive);
    EXPECT_EQ(end.lapm.neg_parms().v44.P1R, 300);
}

TEST(Lapm, AnXidThatIsMalformedOrImpossibleIsRefused) {
    for (const char* groups : {
             "80 00 20 07 01 0F",                       // the group runs past the frame
             "80 00 03 07 01 0F F0 FF FF 00",           // so does a later one
             "80 00 03 07 05 0F",                       // a parameter runs past its group
             "80 00 03 03 01 8A",                       // too few optional functions
             "80 00 03 08 01 00",                       // no window
             "80 00 03 06 01 98",                       // frames of 19 octets
             "F0 00 09 00 03 56 34 32 02 02 01 FF",     // 511 codewords
             "F0 00 08 00 03 56 34 32 03 01 FB",        // strings of 251
             "FF 40 03 56 34 34 42 01 03 43 02 00 FF",  // 255 codewords
             "FF 40 03 56 34 34 42 01 03 49 01 00",     // no such V.44 parameter
             "FF 40 03 56 34 34 47 02 20",              // cut short
         }) {
        LapmAnswerer end;
        EXPECT_EQ(end.answers(xid + groups), "03 0F") << groups;
        EXPECT_EQ(end.status, DataLinkStatus::down);
        EXPECT_EQ(end.link.statistics.termination_cause, TerminationCause::negotiation_failed);
    }
}

TEST(Lapm, TheLongCheckSequenceNeedsBothEnds) {
    const std::string offer = xid + "80 00 05 03 03 8A 89 03";
    const auto functions = [](Fcs32 ours, const std::string& command) {
        const std::string answer = LapmAnswerer({.parameters = {.fcs32 = ours}}).answers(command);
        return answer.starts_with(xid) ? answer.substr(24, 8) : answer;
    };
    EXPECT_EQ(functions(Fcs32::off, offer), "8A 89 00");
    EXPECT_EQ(functions(Fcs32::wanted, offer), "8A 89 03");
    EXPECT_EQ(functions(Fcs32::wanted, xid + hdlc_group), "8E A9 00");
    EXPECT_EQ(functions(Fcs32::required, xid + hdlc_group), "03 0F");
}

TEST(Lapm, V44ValuesThatWerePutOffFollowInASecondXid) {
    LinkSettings settings;
    settings.v44.xid_capability = 1;
    Scripted caller(settings, LinkStart::originate);
    const std::string command = caller.sends(590_ms);
    EXPECT_EQ(command, xid + hdlc_group + " " + v42bis_group + " FF 40 03 56 34 34 41 01 01");

    LapmAnswerer answerer;
    EXPECT_EQ(caller.answers(answerer.answers(command)), xid + v44_subfield + " | 03 7F");
    answerer.connect(v44_subfield);
    EXPECT_EQ(answerer.link.statistics.compression, LinkCompression::v44_both);
}

TEST(Lapm, ARenegotiationWaitsUntilTheFarEndHasStopped) {
    LapmAnswerer end(uncompressed(Protocol::lapm));
    end.connect();
    end.lapm.lapm_renegotiate();
    EXPECT_EQ(end.sends(), "01 05 01");
    play(end, {{"03 00 00 61", "03 05 00"}, {"01 01 01", "01 09 00 | 03 01 00"}, {"03 00 00 61", "03 01 02"}});
    EXPECT_EQ(end.sends(), "01 05 03");
    EXPECT_TRUE(end.answers("01 01 01").starts_with("01 AF 82"));
    EXPECT_EQ(end.answers("01 AF 82 " + hdlc_group), "01 01 03");
    EXPECT_EQ(end.terminal.shown, "a");
}

TEST(Lapm, ACallerThatPrefersMnpGivesWayToALinkRequest) {
    for (bool preferred : {false, true}) {
        Scripted caller({.parameters = {.mnp_preferred = preferred}}, LinkStart::originate);
        caller.answers("02 01 02");
        EXPECT_EQ(caller.status, preferred ? DataLinkStatus::mnp_answered : DataLinkStatus::establishing);
        EXPECT_EQ(to_hex(caller.lapm.lapm_get_mnp_parms()), preferred ? "02 01 02" : "");
    }
}

TEST(Lapm, AGapIsRejectedSelectively) {
    LapmAnswerer end;
    end.connect();
    play(end, {{"03 00 00 61", "03 01 02"},
               {"03 04 00 63", "01 0D 02"},
               {"03 08 00 65", "01 0D 06"},
               {"03 06 00 64", "01 0D 02"},  // overtook the first request, which must have been lost
               {"03 02 00 62", "01 01 0B"},
               {"03 02 00 62", ""}});
    EXPECT_EQ(end.terminal.shown, "abcde");
}

TEST(Lapm, WithoutSrejAGapIsRejectedOnceForEachGoingBack) {
    LapmAnswerer end(uncompressed(Protocol::lapm, false));
    end.connect();
    play(end, {{"03 02 00 62", "03 09 00"},
               {"03 04 00 63", ""},
               {"03 02 00 62", "03 09 00"},
               {"03 40 00 7A", ""},  // outside the window
               {"03 00 01 61", "03 01 03"}});
    EXPECT_EQ(end.terminal.shown, "a");
}

TEST(Lapm, FaultyFramesAreIgnoredOrEndTheLink) {
    struct Case {
        const char* frame;
        const char* answer;
        DataLinkStatus status;
    };
    for (const Case& fault : std::initializer_list<Case>{
             {"03", "", DataLinkStatus::lapm_up},
             {"03 00", "", DataLinkStatus::lapm_up},
             {"01 00 00 61", "", DataLinkStatus::lapm_up},  // an I frame as a response
             {"07 00 00 61", "", DataLinkStatus::lapm_up},  // another connection's
             {"03 01 01 00", "", DataLinkStatus::lapm_up},
             {"03 03 40", "", DataLinkStatus::lapm_up},
             {"03 E3", "03 E3", DataLinkStatus::lapm_up},
             {"03 01 0A", "03 87 01 0A 00 00 08 | 01 53", DataLinkStatus::disconnecting},  // N(R) of nothing sent
             {"03 00 00 0B", "01 53", DataLinkStatus::disconnecting},                      // a V.44 codeword too soon
             {"03 53", "03 73", DataLinkStatus::disconnecting},
             {"03 7F", "03 1F", DataLinkStatus::down},
             {"01 0F", "", DataLinkStatus::down},
         }) {
        LapmAnswerer end;
        end.connect(hdlc_group + " " + v44_subfield);
        end.answers("03 01 00");
        EXPECT_EQ(end.answers(fault.frame), fault.answer) << fault.frame;
        EXPECT_EQ(end.status, fault.status) << fault.frame;
        EXPECT_EQ(end.terminal.shown, "");
    }
}

// ---- MNP.

const std::string full_lr = "1D 01 02 01 06 01 00 00 00 00 FF 02 01 03 03 01 0F 04 02 40 00 08 01 83 09 01 01 C4 01 01";
const std::string plain_lr = "10 01 02 01 06 01 00 00 00 00 FF 02 01 02 C4 01 01";

struct MnpAnswerer : Scripted {
    MnpAnswerer() : Scripted({Protocol::mnp}, LinkStart::answer) {}

    // Class 2 with selective retransmission, and no other option.
    void connect() {
        EXPECT_EQ(answers(plain_lr),
                  "1A 01 02 01 06 01 00 00 00 00 FF 02 01 02 03 01 0F 04 02 40 00 08 01 00 C4 01 01");
        answers("07 05 01 01 00 02 01 03");
        ASSERT_EQ(sends(700_ms), "07 05 01 01 00 02 01 08");
    }
};

TEST(Mnp, TheCallerConfirmsTwiceAndThenGivesCredit) {
    Scripted caller({Protocol::mnp}, LinkStart::originate);
    EXPECT_EQ(caller.sends(600_ms), full_lr);
    EXPECT_EQ(caller.answers(full_lr), "03 05 00 00 | 03 05 00 00");
    EXPECT_EQ(caller.sends(1_s), "03 05 00 08");
    EXPECT_TRUE(caller.mnp.wants_hdlc());
}

TEST(Mnp, CreditLimitsSendingAndARepeatedAcknowledgementGoesBack) {
    MnpAnswerer end;
    end.connect();
    end.terminal.typed = std::string(1000, 'x');
    const auto lt = [](const char* sequence) {
        return "04 04 01 01 " + (sequence + (" " + to_hex(std::string(64, 'x'))));
    };
    EXPECT_EQ(end.sends(200_ms), lt("01") + " | " + lt("02") + " | " + lt("03"));
    play(end, {{"07 05 01 01 01 02 01 02", ""}, {"07 05 01 01 01 02 01 02", lt("02") + " | " + lt("03")}});
}

TEST(Mnp, OneLostFrameIsAskedForAndTwoMeanGoingBack) {
    MnpAnswerer end;
    end.connect();
    const std::string la = "07 05 01 01 03 02 01 08";
    play(end, {{"04 04 01 01 02 62", "04 08 01 01 01"},
               {"04 04 01 01 03 63", ""},
               {"04 04 01 01 01 61", la},
               {"04 04 01 01 06 66", la + " | " + la},
               {"04 04 01 01 07 67", ""}});
    EXPECT_EQ(end.terminal.shown, "abc");
}

TEST(Mnp, MalformedFramesAreDroppedAndBadRequestsRefused) {
    MnpAnswerer end;
    end.connect();
    for (const char* frame :
         {"04 04 01", "04 04 01 05 01 61", "01 04 61", "00 04", "FF 04 01 01 01", "04 05 01 01 00"}) {
        EXPECT_EQ(end.answers(frame), "") << frame;
    }
    EXPECT_EQ(end.terminal.shown, "");

    for (const char* lr : {"05 01 02 02 01 03", "07 01 02 01 00 02 09 03", "09 01 02 01 00 0E 03 03 01 FF",
                           "08 01 02 01 00 02 02 03 03"}) {
        EXPECT_EQ(MnpAnswerer().answers(lr), "04 02 01 01 00") << lr;
    }
}

TEST(Mnp, StartStopFramingShieldsDleAndChecksTheFrame) {
    const auto framed = [](const std::string& frame) {
        AsyncFrame out;
        build_async_frame(octets_of(frame), out);
        std::string line;
        while (!out.empty()) line += static_cast<char>(out.pop());
        return line;
    };
    const auto deframed = [](const std::string& line) {
        AsyncDeframer deframer;
        LinePacket packet;
        std::string frames;
        for (char octet : line)
            frames += !deframer.receive(octet, packet) ? "" : packet.bad ? "bad" : to_hex(packet.frame());
        return frames;
    };

    // The CRC of "123456789" is BB3D; with the ETX it is D03A.
    EXPECT_EQ(to_hex(framed("123456789")), "16 10 02 31 32 33 34 35 36 37 38 39 10 03 3A D0");
    const std::string line = framed(from_hex("10 03 16 10"));
    EXPECT_EQ(to_hex(line.substr(0, 11)), "16 10 02 10 10 03 16 10 10 10 03");
    EXPECT_EQ(deframed(from_hex("16 16 10 02 41 10") + line), "10 03 16 10");
    EXPECT_EQ(deframed(line.substr(0, 5) + "x" + line.substr(6)), "bad");
    EXPECT_EQ(deframed(framed(std::string(267, 'x'))), "bad");
}

// ---- Both.

// The sanitizer build is the judge of this one.
TEST(HostileFrames, MutatedFramesStayInBounds) {
    const std::vector<std::string> lapm_frames = {xid + hdlc_group + " " + v42bis_group + " " + v44_subfield,
                                                  xid + hdlc_group + " " + v42bis_group,
                                                  "03 7F",
                                                  "03 00 00 82 84",
                                                  "03 04 00 86",
                                                  "03 0D 00",
                                                  "03 03 40 C0 10",
                                                  "01 01 01"};
    const std::vector<std::string> mnp_frames = {
        full_lr, "03 05 00 08", "02 04 01 61 62", "04 04 01 01 02 FF FF", "07 06 01 01 00 02 01 03", "04 08 01 01 01"};
    std::mt19937 random(1);
    for (int round = 0; round < 600; ++round) {
        const bool lapm = round % 2;
        const auto& frames = lapm ? lapm_frames : mnp_frames;
        Scripted end({lapm ? Protocol::lapm : Protocol::mnp}, LinkStart::answer);
        end.terminal.typed = std::string(5000, 'x');
        for (std::size_t i = 0; i < 40; ++i) {
            std::string frame = from_hex(frames[i % frames.size()]);
            if (random() % 3 == 0) frame[random() % frame.size()] = static_cast<char>(random());
            if (random() % 8 == 0) frame.resize(random() % (2 * frame.size()), static_cast<char>(random()));
            end.receive(octets_of(frame));
            end.sends(100_ms);
        }
    }
}

// Both ends run on one 10 ms clock, each hearing what the other sent in the tick before.
void run_detection(Detection& caller, Detection& answerer, int ticks) {
    for (int tick = 0; tick < ticks; ++tick) {
        for (u8 octet : caller.transmit(true)) answerer.receive(octet);
        for (u8 octet : answerer.transmit(true)) caller.receive(octet);
        caller.tick(), answerer.tick();
    }
}

TEST(Detection, MnpIsChosenOnlyWhenBothEndsPreferIt) {
    for (bool caller_prefers : {false, true}) {
        Detection caller, answerer;
        caller.start(true, caller_prefers ? AdpCode::mnp : AdpCode::lapm, 2400);
        answerer.start(false, AdpCode::mnp, 2400);
        run_detection(caller, answerer, 50);
        EXPECT_EQ(caller.result(), caller_prefers ? DetectionResult::adp_mnp : DetectionResult::adp_lapm);
        EXPECT_EQ(answerer.result(), std::nullopt);
    }
}

TEST(Detection, EachPatternLeadsToItsResult) {
    struct Case {
        bool originating;
        const char* heard;
        std::optional<DetectionResult> result;
    };
    for (const Case& one : std::initializer_list<Case>{
             {true, "45 43 45 43", DetectionResult::adp_lapm},
             {true, "45 43 45 4D", std::nullopt},
             {true, "45 4D 45 4D", DetectionResult::adp_lapm},
             {true, "45 43 41 45 43", std::nullopt},
             {true, "45 00 45 00", DetectionResult::adp_no_error_control},
             {true, "45 05 45 05", std::nullopt},
             {true, "45 61 45 61", DetectionResult::other_adp},
             {true, "45 FF", std::nullopt},
             {true, "7E 7E 7E 7E", DetectionResult::lapm_flags},
             {false, "7E 3F 7E 3F", DetectionResult::lapm_flags},
             {false, "7E 3F 7E 41 3F", std::nullopt},
             {false, "11 91 11 91", DetectionResult::adp_lapm},
             {false, "11 91 11 00 91 11 91", std::nullopt},
         }) {
        Detection detection;
        detection.start(one.originating, AdpCode::lapm, 2400);
        for (char octet : from_hex(one.heard)) detection.receive(octet);
        for (int tick = 0; tick < 10; ++tick) detection.transmit(true), detection.tick();
        EXPECT_EQ(detection.result(), one.result) << one.heard;
    }
}

// The ADP goes out whole before the answerer decides, and says what the answerer allows.
TEST(Detection, TheAnswerersAdpSaysWhatItOffers) {
    for (auto [adp, sent, result] : {std::tuple{AdpCode::lapm, "45 43", DetectionResult::adp_lapm},
                                     {AdpCode::no_error_control, "45 00", DetectionResult::adp_no_error_control}}) {
        Detection answerer;
        answerer.start(false, adp, 2400);
        for (char octet : from_hex("11 91 11 91")) answerer.receive(octet);
        std::string pairs;
        for (int tick = 0; tick < 20; ++tick) {
            for (u8 octet : answerer.transmit(tick >= 10)) pairs += static_cast<char>(octet);
            EXPECT_EQ(answerer.result().has_value(), tick >= 10) << tick;
            answerer.tick();
        }
        std::string ten_pairs;
        for (int pair = 0; pair < 10; ++pair) ten_pairs += from_hex(sent);
        EXPECT_EQ(to_hex(pairs), to_hex(ten_pairs));
        EXPECT_EQ(answerer.result(), result);
    }
}

}  // namespace
