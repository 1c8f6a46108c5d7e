// Our V.22bis against spandsp's, in both roles and at both rates.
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

}  // namespace
