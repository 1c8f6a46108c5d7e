// For each data modulation up to V.32bis, in the middle of a call between two bare pumps:
//   core_percent  the processor time that one modem's pump takes, for each second of line
//   snr_db        the lowest signal-to-noise ratio (noise over 0-4 kHz) that leaves at most 1 bit in 10^5 wrong
// and on each test channel, V.32bis's rate and errors, and V.22bis's errors beside spandsp's.
#include <benchmark/benchmark.h>

#include <chrono>

#include <optional>

#include "rig/line/channels.h"
#include "tests/support/bit_errors.h"
#include "tests/support/pump_pair.h"
#include "tests/support/v22_peer.h"

namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

struct Row {
    const char* name;
    PumpSetting setting;
    int bps;  // from the answering modem to the calling one
};

// clang-format off
constexpr Row rows[] = {
    {"Bell103",      {Modulation::bell103},                    300},
    {"V21",          {Modulation::v21},                        300},
    {"V23",          {Modulation::v23,    RateCode::bps1200},  1200},
    {"V22",          {Modulation::v22,    RateCode::bps1200},  1200},
    {"V22bis",       {Modulation::v22bis, RateCode::bps2400},  2400},
    {"V32bis_4800",  {Modulation::v32bis, RateCode::bps4800},  4800},
    {"V32bis_7200",  {Modulation::v32bis, RateCode::bps7200},  7200},
    {"V32bis_9600",  {Modulation::v32bis, RateCode::bps9600},  9600},
    {"V32bis_12000", {Modulation::v32bis, RateCode::bps12000}, 12000},
    {"V32bis_14400", {Modulation::v32bis, RateCode::bps14400}, 14400},
};
// clang-format on

// The codes from 2400 to 14400 bit/s go up in steps of 2400.
int bps_of(RateCode rate) { return 2400 * (k41::raw(rate) - k41::raw(RateCode::bps2400) + 1); }

Clock::duration time_in_pump;

void timed_pass(k41::pump::L1Context& ctx) {
    const auto start = Clock::now();
    k41::pump::L1Main(ctx);
    time_in_pump += Clock::now() - start;
}

// The least of several stretches, since whatever else the machine does can only add to it.
double core_percent(const Row& row) {
    PumpPair pair;
    if (!pair.connect(row.setting)) return NAN;
    pair.a.ctx().l1Main = timed_pass;
    pair.a.send(random_bytes(3 * row.bps));
    pair.b.send(random_bytes(3 * row.bps, 2));

    Clock::duration least = Clock::duration::max();
    for (int second = 0; second < 30; ++second) {
        time_in_pump = {};
        pair.wait(1_s);
        least = std::min(least, time_in_pump);
    }
    return 100 * std::chrono::duration<double>(least).count();
}

// The call is made on the default line, and the noise raised once it is up. FSK has no bit clock of its own, so there
// the bits go in characters, and one that is lost or added spoils all that follow.
bool keeps_error_rate(const Row& row, double snr_db) {
    constexpr std::size_t bits = 400'000;
    PumpPair pair;
    if (!pair.connect(row.setting)) return false;
    if (row.setting.modulation >= Modulation::v22)
        for (PumpEnd* end : {&pair.a, &pair.b}) end->set_framing(k41::UrtMode::bit_sync);

    pair.b.recording = true;
    pair.wait(2_s);
    pair.b.recording = false;
    pair.line.settings.noise_dbm = level_dbm(pair.b.written) - pair.line.settings.loss_db - snr_db;

    const std::string bytes = random_bytes(bits / 8);
    pair.b.send(bytes);
    pair.wait_until([&] { return !pair.b.pump.sending(); }, 1_s * (2 * bits / row.bps));
    pair.wait(6_s);
    return bit_errors(bytes, pair.a.take_received()) <= bits / 100'000;
}

void measure(benchmark::State& state, const Row& row) {
    for (auto _ : state) {
        state.counters["core_percent"] = core_percent(row);
        state.counters["snr_db"] = lowest_snr_db([&](double snr_db) { return keeps_error_rate(row, snr_db); });
    }
}

// V.32bis on a test channel: the rate that the two ends choose, whether they hold it for 30 s of data, and the wrong
// bits at it.
void v32bis_on(benchmark::State& state, const rig::TestChannel& channel) {
    for (auto _ : state) {
        PumpPair pair(channel.settings);
        const bool connected = pair.connect({Modulation::v32bis, RateCode::bps14400});
        const int bps = connected ? bps_of(pair.a.rate()) : 0;
        for (PumpEnd* end : {&pair.a, &pair.b}) end->set_framing(k41::UrtMode::bit_sync);
        pair.wait(2_s);
        pair.a.take_received();
        const std::string bytes = random_bytes(29 * bps / 8);
        pair.b.send(bytes);
        const bool held =
            connected &&
            !pair.wait_until([&] { return !pair.a.connected() || !pair.b.connected() || bps_of(pair.a.rate()) != bps; },
                             30_s);
        state.counters["held_bps"] = held ? bps : 0;
        state.counters["bit_errors"] = held ? static_cast<double>(bit_errors(bytes, pair.a.take_received())) : NAN;
    }
}

// V.22bis on a test channel, at 2400 bit/s, against spandsp's modem: what our receiver gets wrong of what the peer's
// transmitter sends in a call between the two, beside what the peer's receiver gets wrong of the same in a call
// between two of its own, on the same line and seed.
constexpr std::size_t v22bis_bits = 100'000;

std::size_t v22bis_errors(const rig::TestChannel& channel, u64 seed, bool ours) {
    PumpBench bench(channel.settings, seed);
    const std::string bytes = random_bytes(v22bis_bits / 8, seed);
    V22Peer answerer(bench, 2400, false);
    std::optional<PumpEnd> our_caller;
    std::optional<V22Peer> peer_caller;
    if (ours) {
        our_caller.emplace(bench, bench.line.a, "ours");
        our_caller->connect({Modulation::v22bis, RateCode::bps2400}, true);
    } else {
        peer_caller.emplace(bench, 2400, true, 2600_ms, &bench.line.a);
    }
    const auto trained = [&] {
        return answerer.trainings > 0 && (ours ? our_caller->connected() : peer_caller->trainings > 0);
    };
    if (!bench.wait_until(trained, 15_s)) return v22bis_bits;
    if (ours) our_caller->set_framing(k41::UrtMode::bit_sync);
    bench.wait(1_s);
    if (ours) our_caller->take_received();
    answerer.send(bytes);
    bench.wait(1_s * (v22bis_bits / 2400 + 3));
    return bit_errors(bytes, ours ? our_caller->take_received() : peer_caller->received);
}

void v22bis_on(benchmark::State& state, const rig::TestChannel& channel) {
    constexpr u64 seeds = 2;
    for (auto _ : state) {
        std::size_t errors = 0, peer_errors = 0;
        for (u64 seed = 1; seed <= seeds; ++seed) {
            errors += v22bis_errors(channel, seed, true);
            peer_errors += v22bis_errors(channel, seed, false);
        }
        state.counters["bits"] = static_cast<double>(seeds * v22bis_bits);
        state.counters["errors"] = static_cast<double>(errors);
        state.counters["peer_errors"] = static_cast<double>(peer_errors);
    }
}

const bool registered = [] {
    for (const Row& row : rows)
        benchmark::RegisterBenchmark(row.name, measure, row)->Iterations(1)->Unit(benchmark::kSecond);
    for (const rig::TestChannel& channel : rig::test_channels) {
        benchmark::RegisterBenchmark(("V32bis " + std::string(channel.name)).c_str(), v32bis_on, channel)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("V22bis " + std::string(channel.name)).c_str(), v22bis_on, channel)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}();

}  // namespace
