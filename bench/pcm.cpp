// V.90 and V.92: the rates that the digital server's loop gives at each level of noise, and what the pump costs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/support/server_call.h"

namespace {

using namespace k41;
using namespace test;
using Clock = std::chrono::steady_clock;

void rates(benchmark::State& state) {
    for (auto _ : state) {
        rig::ServerOptions options;
        options.loop.noise_dbm = -static_cast<double>(state.range(1));
        ServerCall call(options, state.range(0) ? "AT+PIG=0" : "AT+PIG=1");
        if (!call.connects() || !call.echoes(random_bytes(100000))) return state.SkipWithError("no data");
        state.counters["down_bps"] = call.status().downstream_bps;
        state.counters["up_bps"] = call.status().upstream_bps;
        state.counters["connect_s"] = call.time_to_connect.seconds();
    }
}
BENCHMARK(rates)
    ->ArgNames({"v92", "noise_-dbm"})
    ->ArgsProduct({{0, 1}, {86, 74, 68, 62, 56}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The upstream's samples go out on the clock that the receiver recovers from the network: how they fare as the loop's
// own clock strays, counted by the server as frames lost and as symbols that its trellis decoder had to put right.
void upstream_clocks(benchmark::State& state) {
    for (auto _ : state) {
        rig::ServerOptions options;
        options.loop.clock_ppm = static_cast<double>(state.range(0));
        options.loop.noise_dbm = -static_cast<double>(state.range(1));
        ServerCall call(options, "AT+PIG=0");
        if (!call.connects() || !call.echoes(random_bytes(100000))) return state.SkipWithError("no data");
        if (call.status().modulation != rig::ServerStatus::Modulation::v92) return state.SkipWithError("not V.92");
        state.counters["up_bps"] = call.status().upstream_bps;
        state.counters["bad_frames"] = call.status().bad_frames;
        state.counters["trellis_fixes"] = static_cast<double>(call.status().trellis_corrections);
    }
}
BENCHMARK(upstream_clocks)
    ->ArgNames({"ppm", "noise_-dbm"})
    ->ArgsProduct({{-200, -100, 0, 100, 200}, {62, 56, 52}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

double seconds_in_pump;

void timed_pass(pump::L1Context& ctx) {
    const auto start = Clock::now();
    pump::L1Main(ctx);
    seconds_in_pump += std::chrono::duration<double>(Clock::now() - start).count();
}

// As much of the controller as it takes to get a bare pump through V.8.
void negotiate(rig::BarePump& pump, rig::Exchange& exchange, u8 flags) {
    const auto connect = [&](u8 v8_done) {
        constexpr u8 originate = 1 << 2;
        pump.command(DpCommandId::connect, {raw(RateCode::bps33600), raw(Modulation::v90),
                                            originate | raw(StartupKind::v8) << 3, v8_done, flags, 0});
    };
    constexpr u8 cm[] = {0xFF, 0xE0, 0xC1, 0x65, 0x10, 0x10, 0x27, 0x0D}, cj[3] = {};
    pump.set_hook(true);
    pump.command(DpCommandId::set_rate_word, {0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x7F, 0xFF, 0x07});
    connect(false);
    while (pump.received.size() < 2 * sizeof cm && exchange.now() < 10 * rig::ticks_per_second) {
        if (pump.call_progress() == CallProgressCode::send_cm && !pump.sending()) pump.send(cm);
        exchange.advance_to(exchange.now() + rig::from_ms(10));
    }
    pump.stop_sending();
    pump.send(cj);
    connect(true);
}

// The least of several seconds, since whatever else the machine does can only add to it.
void one_pump(benchmark::State& state) {
    for (auto _ : state) {
        rig::Exchange exchange;
        rig::DigitalServer server(exchange, rig::server_number);
        rig::BarePump pump(exchange.add_subscriber(rig::first_modem_number));
        exchange.place_call(rig::first_modem_number, rig::server_number);
        negotiate(pump, exchange, state.range(0) ? connect_flag::v92 | connect_flag::pcm_upstream : 0);
        exchange.advance_to(30 * rig::ticks_per_second);
        if (!pump.ctx().pcm.flags.data_mode) return state.SkipWithError("no connection");

        pump.ctx().l1Main = timed_pass;
        double least = 1;
        for (int second = 0; second < 60; ++second) {
            seconds_in_pump = 0;
            exchange.advance_to(exchange.now() + rig::ticks_per_second);
            least = std::min(least, seconds_in_pump);
        }
        state.counters["core_percent"] = 100 * least;
    }
}
BENCHMARK(one_pump)->ArgName("v92")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
