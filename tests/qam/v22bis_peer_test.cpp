// Our V.22bis against spandsp's, in both roles and at both rates.
#include "rig/line/channels.h"
#include "tests/support/v22_peer.h"

namespace {

using namespace test;

TEST(V22bisWithPeer, CarriesDataInEitherRoleAtEitherRate) {
    for (const bool we_call : {true, false})
        for (const auto& [our_bps, peer_bps] : {std::pair{2400, 2400}, {2400, 1200}, {1200, 2400}}) {
            SCOPED_TRACE(testing::Message()
                         << (we_call ? "calling at " : "answering at ") << our_bps << ", peer " << peer_bps);
            PumpBench bench;
            PumpEnd ours(bench, bench.line.a, "ours");
            V22Peer peer(bench, peer_bps, !we_call);
            ours.connect({Modulation::v22bis, our_bps == 2400 ? RateCode::bps2400 : RateCode::bps1200}, we_call);
            expect_data_both_ways(bench, ours, peer, 1);
            EXPECT_EQ(v22bis_get_current_bit_rate(peer.modem), std::min(our_bps, peer_bps));
        }
}

// Over a long loaded loop the peer, calling, often misses our answer's S1 after sending its own, and stays at 1200
// bit/s: our answerer, gone on to 2400 bit/s, must not wait for its sixteen-point ones for good.
TEST(V22bisWithPeer, AnswersACallerThatStaysAt1200) {
    for (u64 seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PumpBench bench(rig::test_channel("long-loop")->settings, seed);
        PumpEnd ours(bench, bench.line.a, "ours");
        V22Peer peer(bench, 2400, true);
        ours.connect({Modulation::v22bis, RateCode::bps2400}, false);
        expect_data_both_ways(bench, ours, peer, 1);
    }
}

// Over 3 ms of delay distortion the peer's answer opens with a half second of ones that come out as two tones in turn,
// which our caller cannot always learn the band from; the peer goes on to 2400 bit/s all the same, where retraining at
// 1200 bit/s can never follow it. Such a call must end rather than train for ever, and ends after the sixth training
// that finds no scrambled ones.
TEST(V22bisWithPeer, CallerThatCannotLearnTheAnswerEndsTheCall) {
    for (const double extra_delay_ms : {0.0, 0.4, 0.5, 1.1})
        for (u64 seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(testing::Message() << extra_delay_ms << " ms more delay, seed " << seed);
            PumpBench bench(delay_distorted_line(3, extra_delay_ms), seed);
            PumpEnd ours(bench, bench.line.a, "ours");
            int trainings = 0;  // each ends in the row that then looks for the ones
            ours.watch("trainings", [&, last = std::string()](k41::pump::L1Context& ctx) mutable {
                const std::string row = ctx.v22.v22bRx.row_name();
                if (row == "V22bRxTrn1200d" && last != row) ++trainings;
                last = row;
                return std::to_string(trainings);
            });
            V22Peer peer(bench, 2400, false);
            ours.connect({Modulation::v22bis, RateCode::bps2400}, true);
            const auto ended = [&] { return ours.pump.status() == PumpStatus::disconnected; };
            ASSERT_TRUE(bench.wait_until([&] { return ours.connected() || ended(); }, 10_s));
            if (ended()) {
                EXPECT_EQ(trainings, 6);
            } else {
                expect_data_both_ways(bench, ours, peer, 1);
            }
        }
}

// As the calling modem the peer never completes a retrain, not even against itself.
TEST(V22bisWithPeer, AnswersThePeersRetrain) {
    PumpBench bench;
    PumpEnd ours(bench, bench.line.a, "ours");
    V22Peer peer(bench, 2400, false);
    ours.connect({Modulation::v22bis, RateCode::bps2400}, true);
    expect_data_both_ways(bench, ours, peer, 1);

    v22bis_request_retrain(peer.modem, 2400);
    ASSERT_TRUE(bench.wait_until([&] { return ours.pump.status() == PumpStatus::retraining; }, 1_s));
    expect_data_both_ways(bench, ours, peer, 2);
}

// Random data at 2400 bit/s now and then comes close to repeating itself two symbols on, as S1 does, for a few
// symbols. Taken for S1, it starts a retrain that the far end never asked for, and the bits lost meanwhile garble the
// rest of a synchronous stream.
TEST(V22bisWithPeer, TakesNoDataForS1) {
    rig::LineSettings distorted = default_line;
    distorted.harmonics.third_db = 25;
    const std::pair<const char*, const rig::LineSettings*> lines[] = {
        {"satellite", &rig::test_channel("satellite")->settings}, {"third harmonic 25 dB down", &distorted}};
    for (const auto& [name, line] : lines)
        for (u64 seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(testing::Message() << name << ", seed " << seed);
            PumpBench bench(*line, seed);
            PumpEnd ours(bench, bench.line.a, "ours");
            V22Peer peer(bench, 2400, false);
            ours.connect({Modulation::v22bis, RateCode::bps2400}, true);
            ASSERT_TRUE(bench.wait_until([&] { return ours.connected() && peer.trainings == 1; }, 15_s));
            ours.set_framing(k41::UrtMode::bit_sync);
            bench.wait(1_s);
            ours.take_received();
            const std::string bytes = random_bytes(6 * 2400 / 8, seed);  // six seconds
            peer.send(bytes);
            EXPECT_FALSE(bench.wait_until([&] { return ours.pump.status() == PumpStatus::retraining; }, 6_s));
            bench.wait(1_s);
            EXPECT_EQ(bit_errors(bytes, ours.take_received()), 0u);
        }
}

}  // namespace
