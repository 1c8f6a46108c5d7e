// V.34: the rate that a line of each signal-to-noise ratio (noise over 0-4 kHz) holds, beside its Shannon capacity, and
// that each test channel holds, with the wrong bits at it; and what a call costs.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>

#include "modem/datapump/v34/rx/supervision.h"
#include "rig/line/channels.h"
#include "tests/support/bit_errors.h"
#include "tests/support/v34_pair.h"

namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The modems get 20 s to settle; a rate is held if 30 s of data then pass without a renegotiation.
void measure_rate_held(benchmark::State& state, const rig::LineSettings& line, bool power_as_probed = false) {
    V34Pair pair(line);
    if (power_as_probed) pair.reduce_power_as_probed();
    const bool connected = pair.connect();
    state.counters["first_bps"] = connected ? receive_rate(pair.a) : 0;
    pair.wait(20_s);
    for (PumpEnd* end : pair.ends()) end->set_framing(k41::UrtMode::bit_sync);
    pair.a.take_received();

    const int bps = receive_rate(pair.a);
    const std::string bytes = random_bytes(29 * bps / 8);
    pair.b.send(bytes);
    const bool held = connected && pair.holds_for(30_s);
    state.counters["held_bps"] = held ? bps : 0;
    state.counters["bit_errors"] = held ? static_cast<double>(bit_errors(bytes, pair.a.take_received())) : NAN;
}

void rate_held(benchmark::State& state) {
    const auto snr_db = static_cast<double>(state.range(0));
    constexpr double band_hz = 3750 - 150;
    for (auto _ : state) {
        measure_rate_held(state, line_with_snr(snr_db));
        state.counters["shannon_bps"] = band_hz * std::log2(1 + std::pow(10, snr_db / 10) * 4000 / band_hz);
    }
}
BENCHMARK(rate_held)->ArgName("snr_db")->DenseRange(15, 39, 3)->Arg(38)->Iterations(1)->Unit(benchmark::kSecond);

// The same on each test channel; and with the far transmitter's power lowered as far as the line probe's
// intermodulation measure asks, which the modems do not do by default.
void rate_held_on(benchmark::State& state, const rig::TestChannel& channel, bool power_as_probed) {
    for (auto _ : state) measure_rate_held(state, channel.settings, power_as_probed);
}

const bool channels_registered = [] {
    for (const bool power_as_probed : {false, true})
        for (const rig::TestChannel& channel : rig::test_channels)
            benchmark::RegisterBenchmark(
                ((power_as_probed ? "rate_held_power_as_probed " : "rate_held ") + std::string(channel.name)).c_str(),
                rate_held_on, channel, power_as_probed)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    return true;
}();

// Bursts of errors at the rate held on bare pumps, over ten seeds: a minute of data each way after 8 s to settle, in
// calls that kept their rates meanwhile. `of_step_down` is the data-mode error as a share of the error at which a
// receiver steps its rate down.
void measure_error_events(benchmark::State& state, const rig::LineSettings& line) {
    constexpr int seeds = 10;
    constexpr int data_s = 60;
    for (auto _ : state) {
        int bursts = 0, directions = 0, changed = 0;
        double share = 0;
        for (u64 seed = 1; seed <= seeds; ++seed) {
            V34Pair pair(line, seed);
            if (!pair.connect()) return state.SkipWithError("no connection");
            pair.wait(8_s);
            for (PumpEnd* end : pair.ends()) end->set_framing(k41::UrtMode::bit_sync);
            pair.wait(100_ms);
            std::array<std::string, 2> sent;
            std::array<int, 2> rates;
            for (int i = 0; i < 2; ++i) {
                pair.ends()[i]->take_received();
                rates[i] = receive_rate(*pair.ends()[i]);
                sent[i] = random_bytes(static_cast<std::size_t>((data_s - 1) * rates[i] / 8), seed + i);
                pair.ends()[1 - i]->send(sent[i]);
            }
            std::array<double, 2> error{};
            bool held = true;
            for (int tenth = 0; tenth < 10 * data_s; ++tenth) {
                pair.wait(100_ms);
                for (int i = 0; i < 2; ++i) {
                    PumpEnd& end = *pair.ends()[i];
                    held = held && end.connected() && receive_rate(end) == rates[i];
                    error[i] += v34_of(end).rx.mse;
                }
            }
            if (!held) {
                ++changed;
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                bursts += static_cast<int>(error_bursts(sent[i], pair.ends()[i]->take_received()));
                share += error[i] / (10 * data_s) / k41::pump::v34_bad_mse;
                ++directions;
            }
        }
        state.counters["bursts_per_minute"] = directions ? bursts / (directions * data_s / 60.0) : NAN;
        state.counters["of_step_down"] = directions ? share / directions : NAN;
        state.counters["calls_changing_rate"] = changed;
    }
}

void error_events(benchmark::State& state) {
    measure_error_events(state, line_with_snr(static_cast<double>(state.range(0))));
}
BENCHMARK(error_events)->ArgName("snr_db")->DenseRange(21, 27, 3)->Iterations(1)->Unit(benchmark::kSecond);

// The same on the default line, whose distortion leaves it short of the noise's 43 dB.
void error_events_on_the_default_line(benchmark::State& state) { measure_error_events(state, default_line); }
BENCHMARK(error_events_on_the_default_line)->Iterations(1)->Unit(benchmark::kSecond);

double seconds_in_pump;

void timed_pass(k41::pump::L1Context& ctx) {
    const auto start = Clock::now();
    k41::pump::L1Main(ctx);
    seconds_in_pump += seconds_since(start);
}

// The least of several seconds, since whatever else the machine does can only add to it.
void one_pump_at_33600(benchmark::State& state) {
    for (auto _ : state) {
        V34Pair pair;
        if (!pair.connect()) return state.SkipWithError("no connection");
        pair.a.ctx().l1Main = timed_pass;
        for (PumpEnd* end : pair.ends()) end->send(random_bytes(60 * 3360));
        double least = 1;
        for (int second = 0; second < 60; ++second) {
            seconds_in_pump = 0;
            pair.wait(1_s);
            least = std::min(least, seconds_in_pump);
        }
        state.counters["core_percent"] = 100 * least;
    }
}
BENCHMARK(one_pump_at_33600)->Iterations(1)->Unit(benchmark::kSecond);

// Two whole modems and the exchange, from dialling to the end of a minute's data.
void whole_call(benchmark::State& state) {
    for (auto _ : state) {
        Call call;
        const auto start = Clock::now();
        if (call.dial() != "CONNECT 33600" || !call.carries_both_ways(random_bytes(240'000)))
            return state.SkipWithError("the call failed");
        state.counters["times_real_time"] = call.now().seconds() / seconds_since(start);
    }
}
BENCHMARK(whole_call)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
