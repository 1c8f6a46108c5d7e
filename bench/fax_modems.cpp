// Our fax receivers beside spandsp's, both on bursts that spandsp sends:
//   time_ratio            our processor time over the peer's; ours includes the framer, and runs at 9600 Hz
//   snr_db, peer_snr_db   the lowest signal-to-noise ratio (noise over 0-4 kHz, in training too) that leaves at most
//                         1 bit in 10^5 wrong
// and on each test channel, the wrong bits and lost bursts of each in the same bursts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/support/thread_time.h"
#include "rig/line/channels.h"
#include "tests/support/bit_errors.h"
#include "tests/support/fax_modem_peer.h"

namespace {

using namespace test;
using k41::pump::legacy_block;

// So much that the noise stays below the level at which the peer takes it for a carrier.
constexpr double loss_db = 28;

// One burst from the peer to a receiver of ours, or to another of its own. The same seed makes it the same signal.
template <class Receiver>
struct Burst;

template <>
struct Burst<PumpEnd> {
    Burst(const FaxMode& mode, const rig::LineSettings& line, u64 seed, std::string_view bytes) : bench(line, seed) {
        receiver.recording = true;
        listen_for_burst(receiver, mode);
        FaxModemPeer(bench, bench.line.b, mode).send_burst(bytes);
        received = receiver.take_received();
    }

    void replay(const FaxMode& mode) {
        listen_for_burst(receiver, mode);
        auto& ctx = receiver.ctx();
        for (auto block = receiver.heard.begin(); receiver.heard.end() - block >= legacy_block; block += legacy_block) {
            std::copy_n(block, legacy_block, ctx.l1Block.rx.begin());
            k41::pump::fax::FaxRx(ctx);
            PutRxDataToL2(ctx.urt);
        }
    }

    PumpBench bench;
    PumpEnd receiver{bench, bench.line.a, "ours"};
    std::string received;
};

template <>
struct Burst<FaxModemPeer> {
    Burst(const FaxMode& mode, const rig::LineSettings& line, u64 seed, std::string_view bytes)
        : bench(line, seed), receiver(bench, bench.line.a, mode) {
        receiver.recording = true;
        receiver.listen();
        FaxModemPeer(bench, bench.line.b, mode).send_burst(bytes);
        received = receiver.received;
    }

    void replay(const FaxMode&) {
        receiver.listen();
        receiver.hear(receiver.heard);
    }

    PumpBench bench;
    FaxModemPeer receiver;
    std::string received;
};

// Each receiver's least processor time for the page, since whatever else the machine does can only add to it. The two
// are timed in turn, so that a machine whose speed changes from one minute to the next gives both the same minutes.
double time_ratio(const FaxMode& mode) {
    const std::string bytes = random_bytes(10 * mode.bps / 8);
    Burst<PumpEnd> ours(mode, default_line, 1, bytes);
    Burst<FaxModemPeer> peer(mode, default_line, 1, bytes);
    const auto seconds = [&](auto& burst) {
        const double start = thread_seconds();
        burst.replay(mode);
        return thread_seconds() - start;
    };
    double least_ours = INFINITY;
    double least_peer = INFINITY;
    for (int run = 0; run < 20; ++run) {
        least_ours = std::min(least_ours, seconds(ours));
        least_peer = std::min(least_peer, seconds(peer));
    }
    return least_ours / least_peer;
}

template <class Receiver>
double lowest_snr(const FaxMode& mode) {
    return lowest_snr_db([&](double snr_db) {
        constexpr int bursts = 4;
        std::size_t errors = 0;
        for (u64 seed = 1; seed <= bursts && errors <= bursts; ++seed) {
            const std::string bytes = random_bytes(100'000 / 8, seed);
            errors += bit_errors(
                bytes,
                Burst<Receiver>(mode, {.loss_db = loss_db, .noise_dbm = -10 - loss_db - snr_db}, seed, bytes).received);
        }
        return errors <= bursts;
    });
}

void measure(benchmark::State& state, const FaxMode& mode) {
    for (auto _ : state) {
        state.counters["time_ratio"] = time_ratio(mode);
        state.counters["snr_db"] = lowest_snr<PumpEnd>(mode);
        state.counters["peer_snr_db"] = lowest_snr<FaxModemPeer>(mode);
    }
}

// On a test channel, with its own loss and noise: the wrong bits of each receiver in the same bursts, and the bursts
// that it lost altogether (half their bits wrong or more).
void on_channel(benchmark::State& state, const FaxMode& mode, const rig::TestChannel& channel) {
    constexpr int bursts = 4;
    constexpr std::size_t bits = 100'000;
    for (auto _ : state) {
        std::size_t errors[2] = {}, lost[2] = {};
        for (u64 seed = 1; seed <= bursts; ++seed) {
            const std::string bytes = random_bytes(bits / 8, seed);
            const std::size_t wrong[2] = {
                bit_errors(bytes, Burst<PumpEnd>(mode, channel.settings, seed, bytes).received),
                bit_errors(bytes, Burst<FaxModemPeer>(mode, channel.settings, seed, bytes).received)};
            for (int i = 0; i < 2; ++i) {
                errors[i] += wrong[i];
                lost[i] += wrong[i] >= bits / 2;
            }
        }
        state.counters["bits"] = bursts * bits;
        state.counters["errors"] = static_cast<double>(errors[0]);
        state.counters["peer_errors"] = static_cast<double>(errors[1]);
        state.counters["lost"] = static_cast<double>(lost[0]);
        state.counters["peer_lost"] = static_cast<double>(lost[1]);
    }
}

const bool registered = [] {
    for (const FaxMode& mode : fax_modes)
        benchmark::RegisterBenchmark(mode.name, measure, mode)->Iterations(1)->Unit(benchmark::kSecond);
    for (const FaxMode& mode : fax_modes)
        for (const rig::TestChannel& channel : rig::test_channels)
            benchmark::RegisterBenchmark((std::string(mode.name) + " " + std::string(channel.name)).c_str(), on_channel,
                                         mode, channel)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
