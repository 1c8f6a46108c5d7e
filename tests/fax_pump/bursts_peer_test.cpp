// Our fax modems against spandsp's, both ways. Only this proves the order of the constellations.
#include "tests/support/bit_errors.h"
#include "tests/support/fax_modem_peer.h"

namespace {

using namespace test;

class FaxBurstsWithPeer : public testing::TestWithParam<FaxMode> {
protected:
    // Members are built in the order declared: the data and the peer need the mode, and both ends
    // need the bench.
    const FaxMode& mode = GetParam();
    // Two seconds of data: at 9600 bit/s, 2400 bytes make 19200 bits.
    const std::string bytes = random_bytes(mode.bps / 4);
    PumpBench bench;
    PumpEnd ours{bench, bench.line.a, "ours"};
    FaxModemPeer peer{bench, bench.line.b, mode};
};

TEST_P(FaxBurstsWithPeer, ThePeerReceivesOurs) {
    for (int burst = 0; burst < 3; ++burst) {
        // V.17's short training relies on what an earlier long one taught the receiver, so burst 0
        // is long.
        const bool brief = mode.is_v17() && burst > 0;
        peer.listen(brief);
        send_burst(bench, ours, brief ? mode.with_short_training() : mode, bytes);
        EXPECT_EQ(bit_errors(bytes, peer.received), 0u) << "burst " << burst;
    }
}

TEST_P(FaxBurstsWithPeer, WeReceiveThePeersWithOrWithoutItsOpeningTone) {
    for (int burst = 0; burst < 4; ++burst) {
        const bool brief = mode.is_v17() && burst % 2;
        listen_for_burst(ours, brief ? mode.with_short_training() : mode);
        bench.wait(75_ms);
        // The last argument changes after two bursts, so V.17 meets each setting with a long and a
        // short training.
        peer.send_burst(bytes, brief, burst >= 2);
        EXPECT_EQ(bit_errors(bytes, ours.take_received()), 0u) << "burst " << burst;
    }
}

INSTANTIATE_TEST_SUITE_P(, FaxBurstsWithPeer, testing::ValuesIn(fax_modes), testing::PrintToStringParamName());

}  // namespace
