// Our V.22bis against spandsp's, in both roles and at both rates.
#include <spandsp.h>

#include "rig/line/station.h"
#include "tests/support/bit_errors.h"
#include "tests/support/pump_pair.h"

namespace {

using namespace test;

// spandsp's modem has no answer tone of its own, so the station sends one first when it answers.
class V22Peer {
public:
    V22Peer(PumpBench& bench, int bps, bool calling)
        : bench_(bench), calling_(calling), station_(bench.line.b, [this](auto in, auto out) { serve(in, out); }) {
        modem = v22bis_init(nullptr, bps, V22BIS_GUARD_TONE_NONE, calling, get_bit, this, put_bit, this);
    }
    ~V22Peer() { v22bis_free(modem); }

    void send(const std::string& bytes) { to_send_ = bytes, bits_sent_ = 0; }

    v22bis_state_t* modem;
    int trainings = 0;
    std::string received;

private:
    void serve(std::span<const i16> in, std::span<i16> out) {
        if (!calling_ && bench_.now() < 2600_ms) {
            for (i16& sample : out)
                sample = static_cast<i16>(5000 * std::sin(2 * M_PI * 2100 / 8000 * tone_samples_++));
        } else if (bench_.now() > (calling_ ? 3000_ms : 2675_ms)) {
            v22bis_rx(modem, in.data(), static_cast<int>(in.size()));
            v22bis_tx(modem, out.data(), static_cast<int>(out.size()));
        }
    }

    static int get_bit(void* self) {
        auto& peer = *static_cast<V22Peer*>(self);
        const std::size_t bit = peer.bits_sent_++;
        return bit / 8 < peer.to_send_.size() ? peer.to_send_[bit / 8] >> bit % 8 & 1 : 1;
    }

    static void put_bit(void* self, int bit) {
        auto& peer = *static_cast<V22Peer*>(self);
        if (bit < 0) {
            peer.trainings += bit == SIG_STATUS_TRAINING_SUCCEEDED;
            return peer.bench_.note("peer", signal_status_to_str(bit));
        }
        if (peer.bits_received_ % 8 == 0) peer.received += '\0';
        peer.received.back() |= static_cast<char>(bit << peer.bits_received_++ % 8);
    }

    PumpBench& bench_;
    bool calling_;
    int tone_samples_ = 0;
    std::string to_send_;
    std::size_t bits_sent_ = 0, bits_received_ = 0;
    rig::Station station_;
};

void expect_data_both_ways(PumpBench& bench, PumpEnd& ours, V22Peer& peer, int trainings) {
    ASSERT_TRUE(bench.wait_until([&] { return ours.connected() && peer.trainings == trainings; }, 10_s));
    ours.set_framing(k41::UrtMode::bit_sync);
    bench.wait(1_s);
    const std::string there = random_bytes(600, trainings), back = random_bytes(600, 10 + trainings);
    ours.send(there);
    peer.send(back);
    bench.wait(5_s);
    EXPECT_EQ(bit_errors(there, peer.received), 0u);
    EXPECT_EQ(bit_errors(back, ours.take_received()), 0u);
}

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
