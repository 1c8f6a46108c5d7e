// LAPM and MNP against themselves, over a wire that takes time and loses frames.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>

#include "tests/datapath/link_end.h"
#include "tests/support/call.h"
#include "tests/support/sample_data.h"

namespace {

using namespace test;

// Joins two LinkEnds by a simulated wire and checks that LAPM and MNP set up, carry data, breaks
// and renegotiations, and end as they should. Simulated time moves in steps of 10 ms; in each,
// carry() runs one end's pass, puts its frames on the wire and hands over those that have arrived,
// first from a to b, then back. Between runs the tests change loss_percent, the terminals or
// line_usable, and then judge by what was shown and by the status. Losses come from a seeded
// generator, so a failing seed can be repeated.
class LinkPair {
public:
    explicit LinkPair(const LinkSettings& settings, u64 seed = 1) : LinkPair(settings, settings, seed) {}
    LinkPair(const LinkSettings& caller, const LinkSettings& answerer, u64 seed = 1)
        : a(caller, LinkStart::originate), b(answerer, LinkStart::answer), rate_(caller.rate), random_(seed) {}

    // The condition is tested before the limit, so one that comes true in the last step still
    // counts, and one that is true already costs no time.
    bool run_until(const std::function<bool()>& done, Duration limit) {
        for (const Duration end = now + limit; !done(); now = now + 10_ms) {
            if (now >= end) return false;
            carry(a, b, forth_);
            carry(b, a, back_);
        }
        return true;
    }

    void run_for(Duration time) {
        run_until([] { return false; }, time);
    }
    bool connect() {
        return run_until([&] { return a.up() && b.up(); }, 30_s);
    }

    // Both shown strings must be empty on entry, since they are compared whole; they are emptied
    // again for the next exchange.
    bool exchange(const std::string& forth, const std::string& back, Duration limit = 600_s) {
        a.terminal.typed += forth;
        b.terminal.typed += back;
        run_until([&] { return b.terminal.shown.size() >= forth.size() && a.terminal.shown.size() >= back.size(); },
                  limit);
        // The result of the wait is not needed, as the comparison decides. The extra 3 s let
        // doubled or surplus octets turn up and spoil it.
        run_for(3_s);
        return std::exchange(b.terminal.shown, {}) == forth && std::exchange(a.terminal.shown, {}) == back;
    }

    LinkEnd a, b;
    Duration now;
    unsigned loss_percent = 0;

private:
    struct Direction {
        Duration free_at;
        std::deque<std::pair<Duration, LinePacket>> in_flight;
    };

    void carry(LinkEnd& from, LinkEnd& to, Direction& wire) {
        from.pass();
        // An idle wire starts afresh from now; otherwise the idle time would count as credit and a
        // burst of frames would go out in no time.
        wire.free_at = std::max(wire.free_at, now);
        // A frame may start in this step and end in a later one. free_at then lies ahead, and no
        // further frame is fetched until the wire is nearly free.
        while (wire.free_at < now + 10_ms) {
            const LinePacket* frame = from.next_frame();
            if (!frame) break;
            // In microseconds, for three octets more than the frame's length: 33 octets at 14400
            // bit/s take 36 * 8,000,000 / 14400 = 20,000, or 20 ms.
            wire.free_at = wire.free_at + Duration{(frame->length + 3) * 8'000'000ll / rate_};
            // Arrival is 50 ms after the last bit has left. free_at does not go back, so the queue
            // stays in order of arrival and looking at its front is enough.
            wire.in_flight.emplace_back(wire.free_at + 50_ms, *frame);
        }
        for (; !wire.in_flight.empty() && wire.in_flight.front().first <= now; wire.in_flight.pop_front()) {
            // The remainder is 0 to 99, so a loss_percent of 0 spares every frame and 100 hits
            // every one. About half of those hit vanish; the rest arrive marked bad, so that both
            // ways of losing a frame are tried.
            const bool lost = random_() % 100 < loss_percent;
            if (!lost || random_() % 2) to.receive(wire.in_flight.front().second.frame(), lost);
        }
    }

    // The caller's rate serves both directions.
    u32 rate_;
    std::mt19937_64 random_;
    Direction forth_, back_;
};

// Fields left out keep the defaults of LinkSettings. The position in this list is the link number
// shown in the traces of the first test.
std::vector<LinkSettings> every_kind_of_link() {
    return {
        {},
        {.parameters = {.selective_retransmit = false}, .v44 = {}},
        {.parameters = {.max_data_size = 32}, .rate = 48000},
        {.rate = 2400},
        {Protocol::mnp, {.max_data_size = 256}},
        {Protocol::mnp, {.mnp_optimization = false, .selective_retransmit = false, .max_data_size = 64}},
        {.protocol = Protocol::mnp, .rate = 2400},
    };
}

TEST(Recovery, NothingIsLostDoubledOrReorderedWhenFramesAre) {
    int index = 0;
    for (const LinkSettings& settings : every_kind_of_link()) {
        for (u64 seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "link " << index << ", seed " << seed);
            LinkPair pair(settings, seed);
            ASSERT_TRUE(pair.connect());
            // 1 to 6 percent at 2400 bit/s, and 3 to 18 percent on the faster links.
            pair.loss_percent = settings.rate == 2400 ? seed : 3 * seed;
            EXPECT_TRUE(pair.exchange(mixed_data(60'000, 5000, seed), random_bytes(40'000, seed), 2000_s));
            EXPECT_TRUE(pair.a.up() && pair.b.up());
        }
        ++index;
    }
}

TEST(Recovery, AStalledTerminalHoldsTheFarEndForAsLongAsItLikes) {
    for (const LinkSettings& settings : every_kind_of_link()) {
        LinkPair pair(settings);
        ASSERT_TRUE(pair.connect());
        const std::string data = random_bytes(30'000);
        pair.loss_percent = 2;
        pair.b.terminal.stalled = true;
        pair.a.terminal.typed = data;
        pair.run_for(200_s);
        // Even 2400 bit/s would carry 60,000 octets in 200 s, twice the data. That fewer than
        // 15,000 were taken is therefore due to the stalled terminal and not to the rate.
        EXPECT_LT(pair.a.terminal.taken, data.size() / 2);

        pair.b.terminal.stalled = false;
        EXPECT_TRUE(pair.run_until([&] { return pair.b.terminal.shown == data; }, 300_s));
    }
}

TEST(Recovery, ADeadLineEndsTheLinkButARetrainDoesNot) {
    for (const LinkSettings& settings : {LinkSettings{}, LinkSettings{.rate = 1200}, LinkSettings{Protocol::mnp}}) {
        LinkPair pair(settings);
        ASSERT_TRUE(pair.connect());
        pair.loss_percent = 100;
        pair.a.terminal.typed = "hello";
        pair.run_for(25_s);  // more than one T401, even at 1200 bit/s
        pair.a.link.line_usable = pair.b.link.line_usable = false;
        pair.run_for(200_s);
        // line_usable stays false at both ends: the link is expected to have outlived the outage
        // and to deliver what was typed during it.
        pair.loss_percent = 0;
        pair.run_for(40_s);
        EXPECT_EQ(pair.b.terminal.shown, "hello");

        pair.a.link.line_usable = true;
        pair.loss_percent = 100;
        // With the line marked usable again at this end but dead, fresh text gives it something
        // that goes unacknowledged, and now the retransmission limit must end the link.
        pair.a.terminal.typed += " again";
        EXPECT_TRUE(pair.run_until([&] { return pair.a.status == DataLinkStatus::down; }, 150_s));
        EXPECT_EQ(pair.a.link.statistics.termination_cause, TerminationCause::retransmission_limit);
    }
}

TEST(Recovery, LapmSetUpSurvivesLosses) {
    for (u64 seed = 1; seed <= 30; ++seed) {
        LinkPair pair({}, seed);
        // Typed before the link exists, so it has to wait through a lossy set-up and still arrive
        // once and whole.
        pair.b.terminal.typed = "early";
        pair.loss_percent = 40;
        ASSERT_TRUE(pair.connect()) << seed;
        pair.loss_percent = 0;
        pair.run_for(10_s);
        EXPECT_EQ(pair.a.terminal.shown, "early") << seed;
    }
}

// A rate change in the first second of data takes the line away while MNP sets up. Both ends then repeat their link
// requests at about the same moment, and the answerer's repetition crosses the caller's: the caller's then arrives
// after the answerer has used its one retry, while the answer that fetches the caller's LA is still on its way.
TEST(Recovery, MnpSetUpOutlastsARateChangeThatSwallowsTheFirstRequests) {
    for (int start_ms = 300; start_ms <= 700; start_ms += 50) {
        for (Duration length : {700_ms, 1200_ms}) {
            SCOPED_TRACE(testing::Message() << "from " << start_ms << " ms for " << length.milliseconds() << " ms");
            LinkPair pair({.protocol = Protocol::mnp, .rate = 28800});
            pair.run_for(Duration{start_ms * 1000});
            pair.loss_percent = 100;
            pair.a.link.line_usable = pair.b.link.line_usable = false;
            pair.run_for(length);
            pair.loss_percent = 0;
            pair.a.link.line_usable = pair.b.link.line_usable = true;
            // Not an ASSERT, so that the other timings are still tried after one fails.
            if (!pair.connect()) {
                ADD_FAILURE() << "no link";
                continue;
            }
            EXPECT_TRUE(pair.exchange(prose(2000), prose(1000)));
            EXPECT_TRUE(pair.a.up() && pair.b.up());
        }
    }
}

TEST(Breaks, EachKindKeepsItsPlaceInTheDataAndComesOnce) {
    const std::string before = random_bytes(900);
    for (Protocol protocol : {Protocol::lapm, Protocol::mnp}) {
        for (BreakType type : {BreakType::destructive, BreakType::expedited, BreakType::in_sequence}) {
            for (u64 seed = 1; seed <= 10; ++seed) {
                SCOPED_TRACE(testing::Message() << int(protocol) << ", type " << int(type) << ", seed " << seed);
                LinkPair pair({protocol, {.break_type = type}}, seed);
                ASSERT_TRUE(pair.connect());
                ASSERT_TRUE(pair.exchange(prose(3000), prose(2000)));

                pair.loss_percent = 20;
                pair.b.terminal.typed += prose(3000);
                pair.a.terminal.typed += before;
                // No pass has run since the text was typed, so all 900 octets are still waiting,
                // below the 1024 that waiting() can report, and the break is handed over with that
                // count.
                pair.a.send_break();
                pair.a.terminal.typed += "after";
                pair.run_for(100_s);

                // Indexed by the number of the type, so the first entry is a filler. Type 1
                // discards the waiting data, type 2 overtakes it, and type 3 keeps its place
                // behind it.
                const std::string expected[] = {"", "<break 1>after", "<break 2>" + before + "after",
                                                before + "<break 3>after"};
                EXPECT_TRUE(std::exchange(pair.b.terminal.shown, {}) == expected[k41::raw(type)]);
                // The text that ran the other way was there for traffic; it must go before
                // exchange() compares whole strings.
                pair.a.terminal.shown.clear();
                EXPECT_TRUE(pair.exchange(prose(3000), prose(2000)));
            }
        }
    }
}

// The answerer's DM has F=1, which a caller that is setting up takes at once; one with F=0 it would wait out.
TEST(LinkControl, AnAnswererHaltedBeforeTheLinkIsUpTellsTheCallerAtOnce) {
    LinkPair pair(uncompressed(Protocol::lapm));
    // Time for a few frames to cross at 50 ms each way, but the test does not wait for the link to
    // come up.
    pair.run_for(200_ms);
    pair.b.lapm.lapm_halt(LinkHalt::hang_up);
    pair.run_for(200_ms);
    EXPECT_EQ(pair.b.lapm.state(), LapmState::down);
    EXPECT_EQ(pair.a.lapm.state(), LapmState::down) << "seed 1, the answerer " << k41::raw(pair.b.lapm.state());
    EXPECT_EQ(pair.b.link.statistics.termination_cause, std::nullopt);  // its own halt is no refusal
}

TEST(LinkControl, InactivityLimitsOfOverAnHourAreKept) {
    for (Protocol protocol : {Protocol::lapm, Protocol::mnp}) {
        // Without the fall-back, the end that hears the other's LD ends as well.
        LinkPair pair({protocol, {.speed_matching = false, .inactivity_limit = 90 * 60}});
        ASSERT_TRUE(pair.connect());
        // The limit is 5400 s: the link must still be up after 5340 s and be down by 5410 s.
        EXPECT_FALSE(pair.run_until([&] { return !pair.a.up(); }, 89 * 60_s));
        EXPECT_TRUE(pair.run_until([&] { return pair.a.status == DataLinkStatus::down; }, 70_s));
    }
}

TEST(LinkControl, LapmDeliversAfterTheEndOnlyWhenAskedTo) {
    // At the halt the stalled terminal still has its text to come. The 5 s that follow are more
    // than the first drain time and less than the second, so just the second may still deliver.
    for (Duration drain_time : {0_s, 20_s}) {
        LinkPair pair({});
        ASSERT_TRUE(pair.connect());
        pair.b.drain_time = drain_time;
        pair.b.terminal.stalled = true;
        pair.a.terminal.typed = "last words";
        pair.run_for(1_s);
        pair.a.lapm.lapm_halt(LinkHalt::hang_up);
        pair.run_for(5_s);
        EXPECT_EQ(pair.a.status, DataLinkStatus::down);

        pair.b.terminal.stalled = false;
        pair.run_for(100_ms);
        EXPECT_EQ(pair.b.terminal.shown, drain_time > 0_s ? "last words" : "");
        EXPECT_EQ(pair.b.status, DataLinkStatus::down);
    }
}

TEST(LinkControl, MnpPassesOnAllItTookBeforeTheFarEndLeft) {
    LinkPair pair({Protocol::mnp});
    ASSERT_TRUE(pair.connect());
    // One octet in each 10 ms pass makes 3000 octets last 30 s, so the far end can still be
    // holding data when this end leaves.
    pair.b.terminal.pace = 1;
    const std::string data = random_bytes(3000);
    pair.a.terminal.typed = data;
    ASSERT_TRUE(
        pair.run_until([&] { return pair.a.mnp.unacknowledged() == 0 && pair.a.terminal.taken == data.size(); }, 60_s));
    // Halted after everything is acknowledged. The wait also looks at taken, because a count of 0
    // unacknowledged holds before anything is sent as well.
    pair.a.mnp.mnp_halt(LinkHalt::hang_up);
    // The call may go on without error control, as our end allows.
    ASSERT_TRUE(pair.run_until([&] { return pair.b.status == DataLinkStatus::buffered_up; }, 60_s));
    EXPECT_EQ(pair.b.terminal.shown.size(), data.size());
    EXPECT_TRUE(pair.b.terminal.shown == data);
}

TEST(LinkControl, EitherEndRenegotiatesOverALossyLine) {
    LinkPair pair({});
    ASSERT_TRUE(pair.connect());
    pair.loss_percent = 20;
    // The two sizes differ, so the second round cannot pass on the result of the first. One end
    // asks, and both must end up with the size.
    for (auto [end, size] : {std::pair{&pair.a, u16{64}}, {&pair.b, u16{32}}}) {
        end->lapm.lapm_reconfigure({.max_data_size = size});
        end->lapm.lapm_renegotiate();
        pair.run_for(60_s);
        EXPECT_EQ(pair.a.lapm.neg_parms().n401_transmit, size);
        EXPECT_EQ(pair.b.lapm.neg_parms().n401_transmit, size);
        EXPECT_TRUE(pair.exchange(prose(3000), prose(2000)));
    }
}

// An end that puts V.44's values off sends them in a second XID once the answer has given the far end's, in a
// renegotiation as at set-up: until then the far end has only its own values, and would send codewords that the
// smaller dictionary does not have. The answerer puts them off only in a renegotiation of its own.
TEST(LinkControl, V44ValuesPutOffFollowInARenegotiationToo) {
    LinkSettings shy;
    shy.v44.xid_capability = 1;
    shy.v44.P1T = shy.v44.P1R = 1024;
    for (bool caller_is_shy : {true, false}) {
        LinkPair pair(caller_is_shy ? shy : LinkSettings{}, caller_is_shy ? LinkSettings{} : shy);
        LinkEnd& renegotiating = caller_is_shy ? pair.a : pair.b;
        const LinkEnd& other = caller_is_shy ? pair.b : pair.a;
        ASSERT_TRUE(pair.connect());
        for (bool renegotiated : {false, true}) {
            if (renegotiated) {
                renegotiating.lapm.lapm_renegotiate();
                pair.run_for(10_s);
            }
            const std::string when =
                std::string(caller_is_shy ? "caller" : "answerer") + (renegotiated ? ", again" : "");
            EXPECT_EQ(pair.a.link.statistics.compression, LinkCompression::v44_both) << when;
            // Shows that the values put off have reached the far end, which must not use a larger
            // dictionary than the shy end has.
            EXPECT_EQ(other.lapm.neg_parms().v44.P1T, 1024) << when;
            EXPECT_TRUE(pair.exchange(prose(30000), prose(30000))) << when;
        }
    }
}

TEST(LinkControl, LapmEchoesALoopbackTest) {
    LinkPair pair({});
    ASSERT_TRUE(pair.connect());
    // The loss is set before the test frame is sent, and the 5 s must be long enough for the
    // unanswered one to time out.
    for (auto [loss, status] : {std::pair{0, LapmTestStatus::echoed}, {100, LapmTestStatus::timed_out}}) {
        pair.loss_percent = loss;
        pair.a.lapm.lapm_test(std::array<u8, 3>{1, 2, 3});
        pair.run_for(5_s);
        EXPECT_EQ(pair.a.lapm.lapm_test_status(), status);
    }
}

}  // namespace
