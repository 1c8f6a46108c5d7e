// spandsp's V.22bis modem as the far end of a bare pump, on the line's b jack unless another is given.
//
//     V22Peer peer(bench, 2400, false);  // answers, after 2.6 s of answer tone
//     ours.connect({Modulation::v22bis, RateCode::bps2400}, true);
//     expect_data_both_ways(bench, ours, peer, 1);
#pragma once

#include <spandsp.h>

#include <cmath>
#include <numbers>

#include "rig/line/station.h"
#include "tests/support/bit_errors.h"
#include "tests/support/pump_pair.h"
#include "tests/support/serial_bits.h"

namespace test {

// The peer's modem has no answer tone of its own, so the station sends one first when it answers, for `answer_tone`.
class V22Peer {
public:
    V22Peer(PumpBench& bench, int bps, bool calling, Duration answer_tone = 2600_ms, rig::Jack* jack = nullptr)
        : bench_(bench),
          calling_(calling),
          answer_tone_(answer_tone),
          station_(jack ? *jack : bench.line.b, [this](auto in, auto out) { serve(in, out); }) {
        modem = v22bis_init(nullptr, bps, V22BIS_GUARD_TONE_NONE, calling, get_bit, this, put_bit, this);
    }
    ~V22Peer() { v22bis_free(modem); }

    void send(const std::string& bytes) { to_send_ = bytes, bits_sent_ = 0; }

    v22bis_state_t* modem;
    int trainings = 0;
    std::string received;

private:
    void serve(std::span<const i16> in, std::span<i16> out) {
        if (!calling_ && bench_.now() < answer_tone_) {
            for (i16& sample : out)
                sample = static_cast<i16>(5000 * std::sin(2 * std::numbers::pi * 2100 / 8000 * tone_samples_++));
        } else if (bench_.now() > (calling_ ? 3000_ms : answer_tone_ + 75_ms)) {
            v22bis_rx(modem, in.data(), static_cast<int>(in.size()));
            v22bis_tx(modem, out.data(), static_cast<int>(out.size()));
        }
    }

    static int get_bit(void* self) {
        auto& peer = *static_cast<V22Peer*>(self);
        const std::size_t bit = peer.bits_sent_++;
        return bit / 8 < peer.to_send_.size() ? bit_of(peer.to_send_, bit) : 1;
    }

    static void put_bit(void* self, int bit) {
        auto& peer = *static_cast<V22Peer*>(self);
        if (bit < 0) {
            peer.trainings += bit == SIG_STATUS_TRAINING_SUCCEEDED;
            return peer.bench_.note("peer", signal_status_to_str(bit));
        }
        append_bit(peer.received, peer.bits_received_++, bit);
    }

    PumpBench& bench_;
    bool calling_;
    Duration answer_tone_;
    int tone_samples_ = 0;
    std::string to_send_;
    std::size_t bits_sent_ = 0, bits_received_ = 0;
    rig::Station station_;
};

// Waits for the peer's `trainings`th training, and sends synchronous data both ways.
inline void expect_data_both_ways(PumpBench& bench, PumpEnd& ours, V22Peer& peer, int trainings) {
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

}  // namespace test
