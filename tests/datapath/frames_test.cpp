// LAPM and MNP against a far end that is written out octet by octet, well-behaved and otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>

#include "modem/common/crc.h"
#include "modem/controller/datapath/link/detection.h"
#include "modem/controller/datapath/mnp/async_framing.h"
#include "modem/controller/datapath/mnp/mnp_frame.h"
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

// I frames from the caller that fill the receiver faster than a stalled terminal takes them.
constexpr std::size_t block_size = 128;

std::string octet(int value) { return to_hex(std::string(1, static_cast<char>(value))); }

std::string block_frame(int ns) { return "03 " + octet(ns << 1) + " 00 " + to_hex(std::string(block_size, 'a')); }

// Sends frames until the receiver is busy; the number of them that were taken.
int fill_receiver(LapmAnswerer& end) {
    end.terminal.stalled = true;
    int ns = 0;
    std::string answer;
    while (ns < 100 && !answer.starts_with("03 05")) answer = end.answers(block_frame(ns++));
    EXPECT_EQ(answer, "03 05 " + octet(ns << 1));
    return ns;
}

// Answers each poll in the same way, or none when there is no answer, until the link ends, which must be by the 30 s
// of retry time.
void expect_retry_time_run_out(LapmAnswerer& end, const std::string& poll = {}, const std::string& answer = {}) {
    int seconds = 0;
    for (; seconds < 60 && end.status == DataLinkStatus::lapm_up; ++seconds) {
        const std::string sent = end.sends(1_s);
        if (!answer.empty() && sent.find(poll) != std::string::npos) end.answers(answer);
    }
    EXPECT_EQ(end.status, DataLinkStatus::down);
    EXPECT_GE(seconds, 28);
    EXPECT_EQ(end.link.statistics.termination_cause, TerminationCause::retransmission_limit);
}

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

    // Offered by both, V.44 is chosen even for no direction, and V.42bis is then not used either.
    LapmAnswerer neither;
    EXPECT_EQ(
        neither.answers(xid + hdlc_group + " " + v42bis_group + " FF 40 03 56 34 34 42 01 00"),
        xid + hdlc_group +
            " FF 40 03 56 34 34 41 01 00 42 01 00 43 02 04 00 44 02 04 00 45 01 8C 46 01 8C 47 02 0C 00 48 02 0C 00");
    EXPECT_EQ(neither.link.statistics.compression, LinkCompression::none);

    // V.44's directions and sizes are the sender's own, so they cross over. One left out is V.44's default, whatever
    // was agreed before.
    LapmAnswerer end;
    end.answers(xid + "FF 40 03 56 34 34 42 01 01 43 02 01 2C");
    EXPECT_EQ(end.link.statistics.compression, LinkCompression::v44_receive);
    EXPECT_EQ(end.lapm.neg_parms().v44.P1R, 300);
    EXPECT_EQ(end.lapm.neg_parms().v44.P1T, 1024);
    end.answers(xid + "FF 40 03 56 34 34 42 01 01");
    EXPECT_EQ(end.lapm.neg_parms().v44.P1R, 1024);
}

TEST(Lapm, AnXidThatIsMalformedOrImpossibleIsRefused) {
    for (const char* groups : {
             "80 00 03 07 01 0F F0 FF FF 00",           // a later group runs past the frame
             "80 00 03 07 05 0F",                       // a parameter runs past its group
             "80 00 03 03 01 8A",                       // too few optional functions
             "80 00 03 08 01 00",                       // no window
             "80 00 03 06 01 07",                       // frames that carry nothing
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

// Such a frame is taken for one that was damaged on the way, so the far end may still send it again whole.
TEST(Lapm, AnXidShorterThanItsFirstGroupIsDropped) {
    for (const char* groups : {"80 00 20 07 01 0F", "80 00", "F0 00 0F 00 03 56 34 32"}) {
        LapmAnswerer end;
        EXPECT_EQ(end.answers(xid + groups), "") << groups;
        EXPECT_EQ(end.status, DataLinkStatus::establishing) << groups;
        EXPECT_EQ(end.link.statistics.rcv_frame_long_count, 1u) << groups;
        end.connect();
    }
}

TEST(Lapm, FramesSmallerThanWeWouldAskForAreTaken) {
    LapmAnswerer end;
    end.connect("80 00 03 06 01 98");  // 19 octets
    end.terminal.typed = std::string(40, 'x');
    EXPECT_EQ(end.sends(), "01 00 00 " + to_hex(std::string(19, 'x')) + " | 01 02 00 " + to_hex(std::string(19, 'x')) +
                               " | 01 04 00 78 78");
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

    // An answer that puts its values off as well leaves nothing to exchange, and V.44 unused.
    Scripted shy(settings, LinkStart::originate);
    shy.sends(590_ms);
    EXPECT_EQ(shy.answers(xid + hdlc_group + " FF 40 03 56 34 34 41 01 01"), "03 7F");
    EXPECT_EQ(shy.link.statistics.compression, LinkCompression::none);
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

    // Only until the link is first up: one that the far end sets up again stays LAPM's.
    Scripted caller({.parameters = {.mnp_preferred = true}}, LinkStart::originate);
    caller.sends(590_ms);
    play(caller, {{xid + hdlc_group, "03 7F"}, {"03 73", ""}, {"03 0F", ""}});
    EXPECT_TRUE(caller.answers("03 0F").starts_with(xid));
    caller.answers("02 01 02");
    EXPECT_EQ(caller.status, DataLinkStatus::establishing);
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

// A frame that the far edge of the window holds is not asked for: the rest are, each with an SREJ.
TEST(Lapm, TheFarEdgeOfTheWindowIsNotAskedForSelectively) {
    LapmAnswerer end;
    end.connect();
    std::string requests;
    for (int ns = 0; ns < 14; ++ns) requests += (ns ? " | 01 0D " : "01 0D ") + to_hex(std::string{char(ns << 1)});
    EXPECT_EQ(end.answers("03 1E 00 70"), requests);
}

// Its header names it; the request is made again with the next frame that comes whole, and only once.
TEST(Lapm, AFrameAskedForThatComesDamagedIsAskedForAgain) {
    LapmAnswerer end;
    end.connect();
    play(end, {{"03 00 00 61", "03 01 02"}, {"03 04 00 63", "01 0D 02"}});
    end.receive(octets_of(from_hex("03 02 00 62")), true);
    EXPECT_EQ(end.sends(), "");
    play(end, {{"03 06 00 64", "01 0D 02"}, {"03 08 00 65", ""}, {"03 02 00 62", "01 01 0B"}});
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
        u32 LinkStatistics::*counted = nullptr;
        std::optional<TerminationCause> cause = std::nullopt;
    };
    constexpr auto rejected = TerminationCause::frame_reject;
    constexpr auto too_short = &LinkStatistics::rcv_frame_short_count, too_long = &LinkStatistics::rcv_frame_long_count;
    for (const Case& fault : std::initializer_list<Case>{
             {"03", "", DataLinkStatus::lapm_up, too_short},
             {"03 00", "", DataLinkStatus::lapm_up, too_short},
             {"01 00 00 61", "", DataLinkStatus::lapm_up},  // an I frame as a response
             {"07 00 00 61", "", DataLinkStatus::lapm_up},  // another connection's, which matches no kind either
             {"07 01 00", "", DataLinkStatus::lapm_up, &LinkStatistics::rcv_frame_bad_count},
             {"03 01 01 00", "", DataLinkStatus::lapm_up, too_long},
             {"03 03 40", "", DataLinkStatus::lapm_up, too_long},
             {"01 87 01 0A 00", "", DataLinkStatus::lapm_up, too_long},
             {"03 E3", "03 E3", DataLinkStatus::lapm_up},
             // N(R) of nothing sent, in a command and in a response
             {"03 01 0A", "03 87 01 0A 00 00 08 | 01 53", DataLinkStatus::disconnecting, nullptr, rejected},
             {"01 01 0A", "03 87 01 0A 00 01 08 | 01 53", DataLinkStatus::disconnecting, nullptr, rejected},
             {"03 00 00 0B", "01 53", DataLinkStatus::disconnecting, nullptr,  // a V.44 codeword too soon
              TerminationCause::protocol_violation},
             {"03 53", "03 73", DataLinkStatus::disconnecting, nullptr, TerminationCause::disconnect_received},
             {"03 7F", "03 1F", DataLinkStatus::down},
             {"01 0F", "", DataLinkStatus::down},
         }) {
        LapmAnswerer end;
        end.connect(hdlc_group + " " + v44_subfield);
        end.answers("03 01 00");
        EXPECT_EQ(end.answers(fault.frame), fault.answer) << fault.frame;
        EXPECT_EQ(end.status, fault.status) << fault.frame;
        EXPECT_EQ(end.terminal.shown, "");
        EXPECT_EQ(end.link.statistics.termination_cause, fault.cause) << fault.frame;
        for (const auto counter : {too_short, &LinkStatistics::rcv_frame_bad_count, too_long}) {
            EXPECT_EQ(end.link.statistics.*counter, counter == fault.counted ? 1u : 0u) << fault.frame;
        }
    }
}

// Before SABME the answerer has no link: a poll for data, a reject and a wrong N(R) are told so with DM F=1.
TEST(Lapm, AnAnswererThatIsNotYetUpRefusesWhatNeedsALink) {
    LapmAnswerer end;
    play(end, {{"03 00 01 61", "03 1F"},  // an I frame with P=1
               {"03 00 00 61", ""},
               {"03 09 01", "03 1F"},  // REJ with P=1
               {"03 01 01", ""},       // RR with P=1 asks nothing of a link
               {"03 01 04", "03 1F"},  // N(R) of a frame never sent
               {"03 0D 00", "03 1F"},  // SREJ, which nothing has agreed yet
               {"01 0D 00", "03 1F"},  // and as a response, which the count of requests leaves out
               {"01 63", ""}});
    EXPECT_EQ(end.status, DataLinkStatus::establishing);
    EXPECT_EQ(end.link.statistics.errors, 1u);  // the UA; the SREJ is refused, not counted
    EXPECT_EQ(end.link.statistics.selective_rejects, 1u);
    EXPECT_EQ(end.link.statistics.termination_cause, TerminationCause::disconnect_received);
    end.connect();
}

// An XID response that no command asked for still says what the caller can take.
TEST(Lapm, AnAnswererMergesAnXidResponseItDidNotAskFor) {
    LapmAnswerer end;
    EXPECT_EQ(end.answers("01 AF 82 80 00 07 06 02 02 00 08 01 02"), "");
    ASSERT_EQ(end.answers("03 7F"), "03 73");
    end.terminal.typed = std::string(1000, 'x');
    const std::string block = to_hex(std::string(64, 'x'));
    EXPECT_EQ(end.sends(1_s), "01 00 00 " + block + " | 01 02 00 " + block);
}

TEST(Lapm, ADmWithoutFinalWhileDownSetsTheLinkUpAgainFromTheStart) {
    LapmAnswerer end;
    end.connect();
    end.terminal.typed = "ab";
    EXPECT_EQ(end.sends(), "01 00 00 61 62");
    EXPECT_EQ(end.answers("01 05 02"), "");  // busy, which the new link forgets
    EXPECT_EQ(end.answers("01 0F"), "");
    EXPECT_EQ(end.status, DataLinkStatus::down);

    EXPECT_EQ(end.answers("01 73"), "");  // a UA with nothing to answer
    EXPECT_EQ(end.link.statistics.errors, 1u);
    EXPECT_TRUE(end.answers("01 0F").starts_with("01 AF 82 80"));
    EXPECT_EQ(end.status, DataLinkStatus::establishing);
    EXPECT_EQ(end.answers("01 AF 82 " + hdlc_group), "01 7F");
    EXPECT_EQ(end.answers("01 73"), "");
    EXPECT_EQ(end.status, DataLinkStatus::lapm_up);
    end.terminal.typed += "c";
    EXPECT_EQ(end.sends(), "01 00 00 63");
}

// The terminal that idled the receiver still has it idle on the link that the far end sets up again.
TEST(Lapm, ALinkSetUpAgainKeepsTheReceiverIdle) {
    LapmAnswerer end;
    end.connect();
    end.lapm.lapm_idle();
    EXPECT_EQ(end.sends(), "01 05 00");
    end.answers("01 0F");
    EXPECT_TRUE(end.answers("01 0F").starts_with("01 AF 82 80"));
    EXPECT_EQ(end.answers("01 AF 82 " + hdlc_group), "01 7F");
    end.answers("01 73");
    EXPECT_EQ(end.status, DataLinkStatus::idle);
    end.answers("03 00 00 61");
    EXPECT_EQ(end.terminal.shown, "");
}

// An F=1 that answers no poll is counted as an error and acknowledges: it neither stops us nor sends us back.
TEST(Lapm, AnUnaskedFinalBitOnlyAcknowledges) {
    for (const char* control : {"01", "05", "09", "0F"}) {
        LapmAnswerer end;
        end.connect();
        end.terminal.typed = "ab";
        EXPECT_EQ(end.sends(), "01 00 00 61 62");
        const bool dm = std::string(control) == "0F";
        EXPECT_EQ(end.answers(dm ? "01 1F" : std::string("01 ") + control + " 03"), "") << control;
        EXPECT_EQ(end.status, DataLinkStatus::lapm_up) << control;
        EXPECT_EQ(end.link.statistics.errors, std::string(control) == "09" ? 2u : 1u) << control;
        EXPECT_EQ(end.lapm.lapm_get_ack_num(), dm ? 1u : 0u) << control;
        end.terminal.typed += "c";
        EXPECT_EQ(end.sends(), "01 02 00 63") << control;
    }
}

// A DM with F=1 ends the link only when it answers a poll sent while neither end was busy and no renegotiation was
// under way. Otherwise it is an error, and the same poll goes out again when T401 runs out.
TEST(Lapm, ADmWithFinalEndsTheLinkOnlyWhenItAnswersAPlainPoll) {
    struct Case {
        const char* condition;
        std::function<std::string(LapmAnswerer&)> poll;
        const char* polled;
        DataLinkStatus status;
    };
    const auto renegotiate = [](LapmAnswerer& end) {
        end.lapm.lapm_renegotiate();
        return end.sends();
    };
    for (const Case& one : std::initializer_list<Case>{
             {"plain", [](LapmAnswerer& end) { return end.sends(4_s); }, "01 01 01", DataLinkStatus::down},
             {"far end busy",
              [](LapmAnswerer& end) {
                  end.answers("01 05 00");
                  return end.sends(4_s);
              },
              "01 01 01", DataLinkStatus::lapm_up},
             {"busy",
              [](LapmAnswerer& end) {
                  end.lapm.lapm_idle();
                  end.sends();
                  return end.sends(4_s);
              },
              "01 05 01", DataLinkStatus::idle},
             {"renegotiating", renegotiate, "01 05 01", DataLinkStatus::lapm_up},
             {"renegotiated",
              [&](LapmAnswerer& end) {
                  renegotiate(end);
                  end.answers("01 01 01");
                  return end.answers("01 AF 82 " + hdlc_group);
              },
              "01 01 01", DataLinkStatus::lapm_up},
         }) {
        LapmAnswerer end;
        end.connect();
        ASSERT_EQ(one.poll(end), one.polled) << one.condition;
        end.answers("01 1F");
        EXPECT_EQ(end.status, one.status) << one.condition;
        EXPECT_EQ(end.link.statistics.errors, one.status == DataLinkStatus::down ? 0u : 1u) << one.condition;
        if (one.status != DataLinkStatus::down) {
            EXPECT_EQ(end.sends(4_s), one.polled) << one.condition;
        }
    }

    // The renegotiation then goes on from where it was.
    LapmAnswerer end;
    end.connect();
    renegotiate(end);
    end.answers("01 1F");
    end.sends(4_s);
    EXPECT_TRUE(end.answers("01 01 01").starts_with("01 AF 82"));
    EXPECT_EQ(end.answers("01 AF 82 " + hdlc_group), "01 01 01");
    end.answers("01 01 01");
    EXPECT_EQ(end.status, DataLinkStatus::lapm_up);
    end.terminal.typed = "a";
    EXPECT_EQ(end.sends(), "01 00 00 61");

    // A far end that answers every poll so ends the link when the retry time runs out, not before.
    LapmAnswerer refused;
    refused.connect();
    renegotiate(refused);
    expect_retry_time_run_out(refused, "01 05 01", "01 1F");
}

// T401 sends an unacknowledged break again, and a poll behind it. Only UI frames go while the break is outstanding, so
// the poll, like the acknowledgement of what came meanwhile, waits until the far end has acknowledged the break.
TEST(Lapm, ABreakSentAgainIsFollowedByAPoll) {
    // A destructive break has set the numbers back, so the I frame that came meanwhile is not taken.
    for (const auto& [type, sent, acknowledged, data] :
         {std::tuple{BreakType::expedited, "01 03 40 40", "03 01 02 | 01 01 03", "01 00 02 62"},
          {BreakType::destructive, "01 03 40 C0", "01 01 01", "01 00 00 62"}}) {
        LapmAnswerer end({.parameters = {.break_type = type}});
        end.connect();
        end.send_break();
        EXPECT_EQ(end.sends(), sent);
        EXPECT_EQ(end.answers("03 00 00 61"), "");
        EXPECT_EQ(end.sends(4_s), sent);
        EXPECT_EQ(end.answers("01 03 E0"), acknowledged);

        end.terminal.typed = "b";
        EXPECT_EQ(end.sends(), "");
        EXPECT_EQ(end.answers("01 01 01"), data) << sent;
    }
}

// A break that is ahead of data is ahead of the control frames that were waiting, such as the answer to a poll, which
// then waits for the break's acknowledgement. One in sequence with data follows them.
TEST(Lapm, ABreakAheadOfDataOvertakesTheControlFramesThatWait) {
    for (const auto& [type, sent, acknowledged] : {std::tuple{BreakType::expedited, "01 03 40 40", "03 01 01"},
                                                   {BreakType::destructive, "01 03 40 C0", "03 01 01"},
                                                   {BreakType::in_sequence, "03 01 01 | 01 03 40 00", ""}}) {
        LapmAnswerer end({.parameters = {.break_type = type}});
        end.connect();
        end.receive(octets_of(from_hex("03 01 01")));  // RR P=1
        end.pass();
        end.send_break();
        EXPECT_EQ(end.sends(), sent) << k41::raw(type);
        EXPECT_EQ(end.answers("01 03 E0"), acknowledged) << k41::raw(type);
    }
}

// Until the far end acknowledges a destructive break, the numbers are those that it knows: an FRMR gives them. The
// data that was waiting is gone at once, so none of it follows the break and is taken by the far end as new.
TEST(Lapm, ADestructiveBreakKeepsItsNumbersUntilItIsAcknowledged) {
    LapmAnswerer end({.parameters = {.selective_retransmit = false, .break_type = BreakType::destructive}});
    end.connect();
    end.terminal.typed = "a";
    play(end, {{"03 00 00 61", "01 00 02 61"}, {"01 01 02", ""}});
    end.send_break();
    EXPECT_EQ(end.sends(), "01 03 40 C0");
    EXPECT_EQ(end.answers("03 0D 00"), "03 87 0D 00 02 02 01 | 01 53");  // an SREJ, which was not agreed

    LapmAnswerer acknowledged({.parameters = {.break_type = BreakType::destructive}});
    acknowledged.connect();
    acknowledged.terminal.typed = "a";
    play(acknowledged, {{"03 00 00 61", "01 00 02 61"}, {"01 01 02", ""}});
    acknowledged.terminal.typed += "bc";
    acknowledged.pass();
    acknowledged.send_break();
    EXPECT_EQ(acknowledged.sends(), "01 03 40 C0");
    acknowledged.terminal.typed += "d";
    EXPECT_EQ(acknowledged.answers("01 03 E0"), "01 00 00 64");
}

// What came before our destructive break is still delivered while the break is outstanding; the acknowledgement
// discards what the terminal has not taken by then.
TEST(Lapm, OurDestructiveBreakDiscardsWhatCameOnlyWhenItIsAcknowledged) {
    for (const bool taken_meanwhile : {true, false}) {
        LapmAnswerer end({.parameters = {.break_type = BreakType::destructive}});
        end.connect();
        end.terminal.stalled = true;
        end.answers("03 00 00 61 62");
        end.send_break();
        EXPECT_EQ(end.sends(), "01 03 40 C0");
        end.terminal.stalled = !taken_meanwhile;
        end.sends(100_ms);
        end.answers("01 03 E0");
        end.terminal.stalled = false;
        end.sends(100_ms);
        EXPECT_EQ(end.terminal.shown, taken_meanwhile ? "ab" : "") << taken_meanwhile;
    }
}

// The I frame that leaves too little room is taken, and its acknowledgement is the RNR; the next one is dropped.
TEST(Lapm, TheFrameThatFillsTheReceiverIsTakenAndAnsweredWithRnr) {
    LapmAnswerer end;
    end.connect();
    const int taken = fill_receiver(end);
    EXPECT_EQ(end.answers(block_frame(taken)), "03 05 " + octet(taken << 1));

    end.terminal.stalled = false;
    EXPECT_EQ(end.sends(1_s), "01 09 " + octet(taken << 1));
    EXPECT_TRUE(end.terminal.shown == std::string(taken * block_size, 'a')) << end.terminal.shown.size();
}

// I, UI and TEST frames, even those that change nothing, show that the link is in use.
TEST(Lapm, EveryInformationFrameHoldsOffTheInactivityLimit) {
    for (const auto& [frame, in_use] : {std::pair{"01 01 00", false}, {"01 E3", true}, {"01 03 E0", true}}) {
        LapmAnswerer end({.parameters = {.inactivity_limit = 10}});
        end.connect();
        for (int second = 1; second <= 25 && end.status == DataLinkStatus::lapm_up; ++second) {
            if (end.sends(1_s).find("01 01 01") != std::string::npos) end.answers("01 01 01");
            if (second % 4 == 0) end.answers(frame);
        }
        EXPECT_EQ(end.status, in_use ? DataLinkStatus::lapm_up : DataLinkStatus::disconnecting) << frame;
    }
}

// A break in sequence with data is taken while there is room for it beside the frames held ahead of a gap, though
// the terminal has stopped taking data: left unacknowledged, it would cost the far end a retry at every T401, and the
// link, if the terminal stayed stopped. It reaches the terminal after the data before it.
TEST(Lapm, ABreakInSequenceIsTakenWhileThereIsRoomForIt) {
    LapmAnswerer end;
    end.connect();
    end.terminal.stalled = true;
    int ns = 0;
    while (end.link.data.free_frames() > 12) end.answers(block_frame(ns++));
    EXPECT_EQ(end.answers("03 03 40 00"), "03 03 E0");
    end.terminal.stalled = false;
    end.sends(1_s);
    const std::string after = "<break " + std::to_string(k41::raw(BreakType::in_sequence)) + ">";
    EXPECT_TRUE(end.terminal.shown == std::string(ns * block_size, 'a') + after) << end.terminal.shown.size();
}

// Each time the break goes again the expiry counts, poll or no poll, so a far end that is gone ends the link.
TEST(Lapm, ABreakThatIsNeverAcknowledgedRunsOutTheRetryTime) {
    LapmAnswerer end({.parameters = {.break_type = BreakType::expedited}});
    end.connect();
    end.send_break();
    expect_retry_time_run_out(end);
}

// So does an XID of a renegotiation: the poll is an RNR, as the receiver is held busy until the exchange is over.
TEST(Lapm, AnXidSentAgainIsFollowedByABusyPoll) {
    LapmAnswerer end;
    end.connect();
    end.lapm.lapm_reconfigure({.max_data_size = 64});
    end.lapm.lapm_renegotiate();
    EXPECT_EQ(end.sends(), "01 05 01");
    const std::string sent = end.answers("01 01 01");
    const std::string command = sent.substr(0, sent.find(" | "));
    ASSERT_TRUE(command.starts_with("01 AF 82")) << sent;
    EXPECT_EQ(end.sends(4_s), command + " | 01 05 01");
    EXPECT_EQ(end.answers("01 AF 82 80 00 08 05 02 02 00 06 02 02 00"), "01 01 01");
    end.answers("01 01 01");
    EXPECT_EQ(end.lapm.neg_parms().n401_transmit, 64);
    EXPECT_EQ(end.status, DataLinkStatus::lapm_up);
}

// While only the far end is busy a stray UA is let pass; otherwise it counts as an error.
TEST(Lapm, AStrayUaIsAnErrorUnlessOnlyTheFarEndIsBusy) {
    for (const bool far_end_busy : {false, true}) {
        LapmAnswerer end;
        end.connect();
        if (far_end_busy) end.answers("01 05 00");
        end.answers("01 73");
        end.answers("01 63");
        EXPECT_EQ(end.link.statistics.errors, far_end_busy ? 0u : 2u) << far_end_busy;
        EXPECT_EQ(end.status, DataLinkStatus::lapm_up);
    }
}

// Its third octet is the N(S) of the frame that would have gone next, which going back has put behind V(S).
TEST(Lapm, AFrameRejectGivesTheNextFrameToSend) {
    LapmAnswerer end;
    end.connect();
    end.terminal.typed = std::string(300, 'x');
    end.sends(100_ms);
    end.receive(octets_of(from_hex("03 09 02")));  // REJ: 1 and 2 again
    end.receive(octets_of(from_hex("03 01 0A")));  // N(R) 5, of nothing sent
    EXPECT_EQ(end.sends(), "03 87 01 0A 02 00 08 | 01 53");
}

// After a busy spell that lost a frame a REJ is out: what overtakes it is dropped silently, even going back.
TEST(Lapm, WithSrejAgreedAnOutstandingRejIsNotRepeated) {
    LapmAnswerer end;
    end.connect();
    const int taken = fill_receiver(end);
    end.answers(block_frame(taken));
    end.terminal.stalled = false;
    EXPECT_EQ(end.sends(1_s), "01 09 " + octet(taken << 1));
    play(end, {{block_frame(taken + 2), ""},
               {block_frame(taken + 1), ""},
               {block_frame(taken), "03 01 " + octet((taken + 1) << 1)}});
}

// The terminal that resumes the receiver makes it ready at once. What was dropped while it was idle is found missing
// as the far end goes on.
TEST(Lapm, AResumedReceiverIsReadyAtOnce) {
    LapmAnswerer end;
    end.connect();
    end.lapm.lapm_idle();
    EXPECT_EQ(end.sends(), "01 05 00");
    EXPECT_EQ(end.answers("03 00 00 61"), "03 05 00");
    end.lapm.lapm_start(LinkStart::resume);
    EXPECT_EQ(end.sends(), "01 01 00");
    play(end, {{"03 02 00 62", "01 0D 00"}, {"03 00 00 61", "01 01 05"}});
    EXPECT_EQ(end.terminal.shown, "ab");
}

// A REJ for a gap is out when a busy spell drops a frame: its end is told with an RR, not with a second REJ.
TEST(Lapm, ABusySpellEndsWithOneRejAtATime) {
    LapmAnswerer end(uncompressed(Protocol::lapm, false));
    end.connect();
    EXPECT_EQ(end.answers("03 02 00 62"), "03 09 00");
    end.lapm.lapm_idle();
    EXPECT_EQ(end.sends(), "01 05 00");
    EXPECT_EQ(end.answers("03 00 00 61"), "03 05 00");
    end.lapm.lapm_start(LinkStart::resume);
    EXPECT_EQ(end.sends(), "01 01 00");
    EXPECT_EQ(end.answers("03 00 00 61"), "03 01 02");
    EXPECT_EQ(end.terminal.shown, "a");
}

// A caller halted while setting up waits for the UA as long as for any answer in the set-up; once up, for T401.
TEST(Lapm, AHaltedCallerWaitsOneT401ForItsDisc) {
    for (const bool up : {false, true}) {
        Scripted caller({}, LinkStart::originate);
        caller.sends(590_ms);
        if (up) play(caller, {{xid + hdlc_group, "03 7F"}, {"03 73", ""}});
        caller.lapm.lapm_halt(LinkHalt::hang_up);
        EXPECT_EQ(caller.sends(), "03 53") << up;
        caller.sends(up ? 3400_ms : 400_ms);
        EXPECT_EQ(caller.status, DataLinkStatus::disconnecting) << up;
        caller.sends(200_ms);
        EXPECT_EQ(caller.status, DataLinkStatus::down) << up;
    }
}

// T401 is half a second while the link is set up, so the 30 s of retry time are 60 XIDs.
TEST(Lapm, ASetUpThatIsNeverAnsweredEndsWithoutACause) {
    Scripted caller({}, LinkStart::originate);
    int xids = 0;
    for (int second = 0; second < 40 && caller.status != DataLinkStatus::down; ++second) {
        const std::string sent = caller.sends(1_s);
        for (std::size_t at = 0; (at = sent.find(xid, at)) != std::string::npos; ++at) ++xids;
    }
    EXPECT_EQ(caller.status, DataLinkStatus::down);
    EXPECT_EQ(xids, 60);
    EXPECT_EQ(caller.link.statistics.termination_cause, std::nullopt);
}

// The retry time is divided by T401; a single retransmission is the least, however slow the line.
TEST(Lapm, TheRetryLimitIsATime) {
    for (const auto& [rate, expiries] : {std::pair{1200u, 2}, {9600, 7}, {28800, 15}}) {
        LapmAnswerer end({.rate = rate});
        end.connect();
        end.terminal.typed = "a";
        int polls = 0;
        for (int second = 0; second < 200 && end.status == DataLinkStatus::lapm_up; ++second) {
            const std::string sent = end.sends(1_s);
            for (std::size_t at = 0; (at = sent.find("01 01 01", at)) != std::string::npos; ++at) ++polls;
        }
        EXPECT_EQ(end.status, DataLinkStatus::down) << rate;
        EXPECT_EQ(polls, expiries - 1) << rate;
        EXPECT_EQ(end.link.statistics.termination_cause, TerminationCause::retransmission_limit) << rate;
    }
}

// Answers to polls are no progress: a far end that answers each one and acknowledges nothing runs out the retry time.
TEST(Lapm, AnsweredPollsWithoutProgressRunOutTheRetryTime) {
    LapmAnswerer end;
    end.connect();
    end.terminal.typed = "a";
    expect_retry_time_run_out(end, "01 01 01", "01 01 01");
}

// ---- MNP.

const std::string full_lr = "1D 01 02 01 06 01 00 00 00 00 FF 02 01 03 03 01 0F 04 02 40 00 08 01 83 09 01 01 C4 01 01";
const std::string plain_lr = "10 01 02 01 06 01 00 00 00 00 FF 02 01 02 C4 01 01";

struct MnpAnswerer : Scripted {
    explicit MnpAnswerer(const DataLinkParameters& parameters = {})
        : Scripted({Protocol::mnp, parameters}, LinkStart::answer) {}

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

    // The repetition halved the frames; a new credit lets them grow by a quarter.
    EXPECT_EQ(end.answers("07 05 01 01 01 02 01 03"), "04 04 01 01 04 " + to_hex(std::string(40, 'x')));
}

// Each repeated LA halves the data per frame, keeping the larger half of an odd size; each new one adds a quarter.
TEST(Mnp, FramesShrinkByHalfAtEachLossAndGrowByAQuarter) {
    MnpAnswerer end;
    end.connect();
    end.terminal.typed = std::string(5000, 'x');
    end.sends(200_ms);
    // {LA heard, data octets per frame after it}
    const std::pair<const char*, int> steps[] = {
        {"07 05 01 01 01 02 01 08", 64}, {"07 05 01 01 01 02 01 08", 32}, {"07 05 01 01 02 02 01 08", 40},
        {"07 05 01 01 02 02 01 08", 20}, {"07 05 01 01 03 02 01 08", 25}, {"07 05 01 01 03 02 01 08", 13},
        {"07 05 01 01 04 02 01 08", 16},
    };
    for (const auto& [la, size] : steps) {
        end.answers(la);
        EXPECT_EQ(end.link.statistics.block_size, size) << "after " << la;
    }
}

TEST(Mnp, ACharacterAtATimeWaitsForTheLineInsteadOfFillingItWithSmallFrames) {
    MnpAnswerer end;
    end.connect();
    for (const char* typed : {"ab", "cd", "ef"}) {
        end.terminal.typed += typed;
        end.pass();  // the line takes nothing meanwhile
    }
    EXPECT_EQ(end.sends(30_ms), "04 04 01 01 01 61 62 | 04 04 01 01 02 63 64 65 66");
}

// An end with data of its own acknowledges when the far end has used up its credit; one with none, at once.
TEST(Mnp, WhileDataGoesBothWaysTheAcknowledgementWaitsForTheCreditToRunOut) {
    MnpAnswerer end;
    end.connect();
    end.terminal.typed = std::string(5000, 'x');
    for (char sequence = 1; sequence <= 8; ++sequence) {
        const std::string sent = end.answers("04 04 01 01 " + to_hex(std::string(1, sequence) + "a"));
        EXPECT_EQ(sent.find("07 05"), sequence < 8 ? std::string::npos : sent.find("07 05 01 01 08 02 01 08")) << sent;
    }
}

// In class 1 a frame is taken only once the terminal has the one before.
TEST(Mnp, ClassOneOffersCreditOnlyWhenNothingWaitsForTheTerminal) {
    Scripted end({Protocol::mnp}, LinkStart::answer);
    end.answers("10 01 02 01 06 01 00 00 00 00 FF 02 01 01 C4 01 01");
    end.answers("07 05 01 01 00 02 01 01");
    EXPECT_EQ(end.sends(700_ms), "07 05 01 01 00 02 01 01");
    end.terminal.stalled = true;
    EXPECT_EQ(end.answers("04 04 01 01 01 61"), "07 05 01 01 01 02 01 00");
    end.terminal.stalled = false;
    EXPECT_EQ(end.answers("04 04 01 01 02 62"), "07 05 01 01 02 02 01 01");
    EXPECT_EQ(end.terminal.shown, "ab");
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

TEST(Mnp, EachAttentionIsAcknowledgedAndOnlyABreakReachesTheTerminal) {
    MnpAnswerer end;
    end.connect();
    play(end, {{"07 06 01 01 00 02 01 00", "04 07 01 01 00"},    // of type 0: no break
               {"07 06 01 01 01 02 01 02", "04 07 01 01 01"},    // expedited
               {"07 06 01 01 01 02 01 02", "04 07 01 01 01"}});  // the same again
    EXPECT_EQ(end.terminal.shown, "<break 2>");
}

TEST(Mnp, MalformedFramesAreDroppedAndBadRequestsRefused) {
    MnpAnswerer end;
    end.connect();
    for (const char* frame :
         {"04 04 01", "04 04 01 01", "04 04 01 05 01 61", "01 04 61", "00 04", "FF 04 01 01 01", "04 05 01 01 00"}) {
        EXPECT_EQ(end.answers(frame), "") << frame;
    }
    // A header as long as the whole frame would end in the octet after it, which here makes a good LT.
    const u8 followed[] = {0x04, 0x04, 0x01, 0x01, 0x07};
    EXPECT_FALSE(parse_mnp_frame(std::span(followed).first(4)));
    EXPECT_EQ(end.terminal.shown, "");

    for (const char* lr : {"05 01 02 02 01 03", "07 01 02 01 00 02 09 03", "09 01 02 01 00 0E 03 03 01 FF",
                           "08 01 02 01 00 02 02 03 03"}) {
        EXPECT_EQ(MnpAnswerer().answers(lr), "04 02 01 01 00") << lr;
    }
}

// A request after the repetition may have crossed it, and the repetition may yet fetch the LA: it is not answered, and
// the set-up ends when the timer runs out.
TEST(Mnp, TheAnswererRepeatsItsLinkRequestOnceWhetherAskedOrNot) {
    for (bool asked : {false, true}) {
        MnpAnswerer end;
        const std::string answer = end.answers(plain_lr);
        const auto next = [&] { return asked ? end.answers(plain_lr) : end.sends(5_s).substr(0, 14); };
        EXPECT_EQ(next(), answer.substr(0, asked ? answer.size() : 14)) << asked;
        EXPECT_EQ(end.answers(plain_lr), "") << asked;
        EXPECT_EQ(end.sends(5_s).substr(0, 14), "04 02 01 01 04") << asked;  // retries used up
    }
}

TEST(Mnp, AHaltDuringTheDisconnectionSendsNoFurtherLd) {
    MnpAnswerer end;
    end.connect();
    end.mnp.mnp_halt(LinkHalt::hang_up);
    EXPECT_EQ(end.sends(), "07 02 01 01 FF 02 01 FF");
    end.mnp.mnp_halt(LinkHalt::hang_up);
    EXPECT_EQ(end.sends(5_s), "");
    EXPECT_EQ(end.status, DataLinkStatus::down);
}

// Whatever its reason, a far end that sends an LD has left MNP, at any point of the link: the call goes on without
// error control exactly when we allow that. Only the caller that ends our answer's wait for its LA hears no LD back.
TEST(Mnp, AFarEndsLdLeavesTheCallToOurSetting) {
    const std::string ld = "04 02 01 01 03";  // incompatible parameters
    for (bool fall_back : {false, true}) {
        const DataLinkParameters parameters{.speed_matching = fall_back};
        Scripted caller({Protocol::mnp, parameters}, LinkStart::originate);
        caller.sends(600_ms);
        MnpAnswerer before_lr(parameters), before_la(parameters), connected(parameters);
        before_la.answers(plain_lr);
        connected.connect();
        const std::tuple<const char*, Scripted&, std::string> ends[] = {
            {"caller", caller, "04 02 01 01 01"},
            {"answerer", before_lr, "04 02 01 01 01"},
            {"answer sent", before_la, ""},
            {"data phase", connected, ld},
        };
        for (auto& [when, end, our_ld] : ends) {
            std::string sent = end.answers(ld);
            sent += end.sends(10_s);
            EXPECT_EQ(sent.substr(0, our_ld.size()), our_ld) << when << ", fall-back " << fall_back;
            EXPECT_EQ(end.status, fall_back ? DataLinkStatus::buffered_up : DataLinkStatus::down)
                << when << ", fall-back " << fall_back;
        }
    }
}

TEST(Mnp, AResumedLinkAcknowledgesAtOnce) {
    MnpAnswerer end;
    end.connect();
    end.terminal.stalled = true;
    std::string closed;  // the LA that leaves the far end no credit
    for (char sequence = 1; sequence < 40 && !closed.ends_with("02 01 00"); ++sequence)
        closed = end.answers("04 04 01 01 " + to_hex(std::string(1, sequence) + std::string(64, 'a')));
    ASSERT_TRUE(closed.ends_with("02 01 00")) << closed;
    end.mnp.mnp_idle();
    EXPECT_EQ(end.sends(1_s), "");
    end.mnp.mnp_start(LinkStart::resume);
    EXPECT_EQ(end.sends(), closed);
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
    EXPECT_EQ(k41::MnpCrc::of(octets_of(std::string("123456789"))), 0xBB3D);
    EXPECT_EQ(to_hex(framed("123456789")), "16 10 02 31 32 33 34 35 36 37 38 39 10 03 3A D0");
    const std::string line = framed(from_hex("10 03 16 10"));
    EXPECT_EQ(to_hex(line.substr(0, 11)), "16 10 02 10 10 03 16 10 10 10 03");
    EXPECT_EQ(deframed(from_hex("16 16 10 02 41 10") + line), "10 03 16 10");
    // A frame whose end was lost does not take the next one with it.
    EXPECT_EQ(deframed(from_hex("16 10 02 41 42") + line), "10 03 16 10");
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

// After each burst, and before its decision, the answerer pauses for a time that follows the line's rate.
TEST(Detection, TheAnswererPausesByTheLineRate) {
    for (auto [rate, pause] : {std::pair<u16, int>{300, 12}, {1200, 4}, {2400, 2}, {14400, 2}}) {
        Detection answerer;
        answerer.start(false, AdpCode::lapm, rate);
        for (char octet : from_hex("11 91 11 91")) answerer.receive(octet);
        int decided_at = -1;
        EXPECT_EQ(answerer.transmit(true).size(), 20u);
        for (int tick = 0; tick < 20 && decided_at < 0; ++tick) {
            answerer.tick();
            EXPECT_TRUE(answerer.transmit(true).empty());
            if (answerer.result()) decided_at = tick + 1;
        }
        EXPECT_EQ(decided_at, pause) << rate;
    }
}

}  // namespace
