// What the data path makes of the line rate: bytes from tty to tty on line time, both ways at once, against the bits
// that the line carries in that time.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "tests/support/call.h"

namespace {

using namespace test;

// Ordinary English that every Debian system has. It is sent once, so no dictionary gains from a repetition.
std::string english_text() {
    std::ostringstream text;
    text << std::ifstream("/usr/share/common-licenses/GPL-3").rdbuf();
    return text.str();
}

std::string random_data() { return random_bytes(35'000); }

void throughput(benchmark::State& state, const char* setting, std::string (*make_data)()) {
    const std::string data = make_data();
    for (auto _ : state) {
        Call call(default_line, setting);
        const std::string result = call.dial();
        if (data.empty() || !result.starts_with("CONNECT ")) return state.SkipWithError("no data, or no connection");
        call.wait(1_s);

        const Duration start = call.now();
        call.a.send(data);
        call.b.send(data);
        if (!receives(call.a, data)) return state.SkipWithError("the data did not arrive");
        const double line_rate = std::stod(result.substr(8));
        const double bit_rate = 8.0 * data.size() / (call.now() - start).seconds();
        state.counters["line_rate"] = line_rate;
        state.counters["of_line_rate"] = bit_rate / line_rate;
    }
}

#define THROUGHPUT(name, setting, data) \
    BENCHMARK_CAPTURE(throughput, name, setting, data)->Iterations(1)->Unit(benchmark::kMillisecond)

THROUGHPUT(buffered_random, "AT\\N0+MS=V32B", random_data);
THROUGHPUT(mnp4_random, "AT\\N2%C0+MS=V32B", random_data);
THROUGHPUT(mnp5_text, "AT\\N2+MS=V32B", english_text);
THROUGHPUT(lapm_random, "AT+MS=V32B;+DS44=0;+DS=0", random_data);
THROUGHPUT(v42bis_random, "AT+MS=V32B;+DS44=0", random_data);
THROUGHPUT(v42bis_text, "AT+MS=V32B;+DS44=0", english_text);
THROUGHPUT(v44_random, "AT+MS=V32B", random_data);
THROUGHPUT(v44_text, "AT+MS=V32B", english_text);
THROUGHPUT(v34_lapm_random, "AT+MS=V34;+DS44=0;+DS=0", random_data);
THROUGHPUT(v34_v42bis_text, "AT+MS=V34;+DS44=0", english_text);
THROUGHPUT(v34_v44_text, "AT+MS=V34", english_text);

}  // namespace
