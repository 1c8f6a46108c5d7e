// For each data modulation up to V.32bis, in the middle of a call between two bare pumps:
//   core_percent  the processor time that one modem's pump takes, for each second of line
//   snr_db        the lowest signal-to-noise ratio (noise over 0-4 kHz) that leaves at most 1 bit in 10^5 wrong
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/support/bit_errors.h"
#include "tests/support/pump_pair.h"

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

const bool registered = [] {
    for (const Row& row : rows)
        benchmark::RegisterBenchmark(row.name, measure, row)->Iterations(1)->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
