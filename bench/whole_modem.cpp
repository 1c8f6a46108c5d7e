// Whole modems, in calls with error control and compression that carry random data both ways at full speed.
//   connect_s       line time from going off hook to answer until the caller prints CONNECT
//   pump_percent    of one core: the interrupt, the pump's pass and the line port
//   worst_block_us  the same for the dearest single block, the start-up included
//   with_rig_percent  everything for one modem: the controller too, and its share of card, line and exchange, in
//                     processor time of the thread that runs them
//   memory_kb       the module's image and what it has allocated
#include <benchmark/benchmark.h>
#include <link.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <list>
#include <numeric>
#include <thread>

#include "bench/support/thread_time.h"
#include "rig/server/server.h"
#include "tests/support/build_folder.h"
#include "tests/support/call.h"
#include "tests/support/live_rig.h"

namespace {

using namespace test;
using Stopwatch = std::chrono::steady_clock;

constexpr Duration data_time = 20_s;

double seconds_since(Stopwatch::time_point start) {
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

std::size_t module_image_bytes() {
    std::ifstream file(build_folder() / "k41.so", std::ios::binary);
    ElfW(Ehdr) header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header).seekg(header.e_phoff);
    std::size_t bytes = 0;
    for (ElfW(Phdr) segment{}; header.e_phnum-- > 0 && file.read(reinterpret_cast<char*>(&segment), sizeof segment);) {
        if (segment.p_type == PT_LOAD) bytes += segment.p_memsz;
    }
    return bytes;
}

// A call is the same each time, so the least of several runs is each block's cost without the machine's own noise.
void call(benchmark::State& state, const char* setting, int number) {
    std::vector<double> blocks;
    std::size_t first_data_block = 0;
    for (auto _ : state) {
        Call call(default_line, setting);
        const rig::DigitalServer server(call.exchange, rig::server_number);
        std::size_t block = 0;
        Stopwatch::time_point interrupt;
        call.a.modem.card.on_receive = [&](auto) { interrupt = Stopwatch::now(); };
        call.a.modem.card.on_transmit = [&](auto) {
            const double spent = seconds_since(interrupt);
            if (block == blocks.size()) blocks.push_back(spent);
            blocks[block] = std::min(blocks[block], spent);
            ++block;
        };

        call.b.command("ATS0=1");
        call.a.send("ATDT" + std::to_string(number) + "\r");
        call.clock.run_until([&] { return call.exchange.state(number) == rig::CallState::talking; }, 30_s);
        const Duration answered = call.now();
        if (!call.a.result().starts_with("CONNECT")) return state.SkipWithError("no connection");
        state.counters["connect_s"] = (call.now() - answered).seconds();

        call.wait(1_s);
        first_data_block = block;
        for (Terminal* end : {&call.a, &call.b}) {
            if (end->carrier()) end->send(random_bytes(150'000));
        }
        call.wait(data_time);
        state.counters["memory_kb"] =
            static_cast<double>(module_image_bytes() + call.a.modem.machine.heap.live_bytes()) / 1024;
        call.a.modem.card.on_receive = nullptr;
        call.a.modem.card.on_transmit = nullptr;
    }
    state.counters["pump_percent"] =
        100 * std::accumulate(blocks.begin() + first_data_block, blocks.end(), 0.0) / data_time.seconds();
    state.counters["worst_block_us"] = 1e6 * std::ranges::max(blocks);
}

#define CALL(name, ...) BENCHMARK_CAPTURE(call, name, __VA_ARGS__)->Iterations(5)
CALL(V21, "AT+MS=V21,0", 102);
CALL(V22bis, "AT+MS=V22B,0", 102);
CALL(V32bis, "AT+MS=V32B,0", 102);
CALL(V34, "AT", 102);
CALL(V90, "AT+MS=V90", rig::server_number);
CALL(V92, "AT+PIG=0", rig::server_number);

// Pairs in V.34 calls on one exchange.
void many(benchmark::State& state) {
    for (auto _ : state) {
        rig::Rig rig;
        Trace trace(rig.clock, 1);
        std::list<Terminal> modems;
        while (std::ssize(modems) < state.range(0)) modems.emplace_back(rig, trace).command("ATS0=1");
        for (Terminal& modem : modems) {
            if (modem.number % 2 == 1) modem.send("ATDT" + std::to_string(modem.number + 1) + "\r");
        }
        for (Terminal& modem : modems) {
            if (modem.result() != "CONNECT 33600") return state.SkipWithError("no connection");
        }
        for (Terminal& modem : modems) modem.send(random_bytes(100'000));
        double least = HUGE_VAL;
        for (int second = 0; second < data_time / 1_s; ++second) {
            const double start = thread_seconds();
            rig.clock.run_for(1_s);
            least = std::min(least, thread_seconds() - start);
        }
        state.counters["with_rig_percent"] = 100 * least / static_cast<double>(modems.size());
    }
}
BENCHMARK(many)->ArgName("modems")->Arg(2)->Arg(16)->Arg(64)->Iterations(1);

double seconds_used_by_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The real program in real time, with both ports open.
void idle_k41(benchmark::State& state) {
    for (auto _ : state) {
        const double before = seconds_used_by_children();
        const auto start = Stopwatch::now();
        {
            LiveRig rig({"--speed", "1"});
            const Port a(rig.tty(101)), b(rig.tty(102));
            std::this_thread::sleep_for(10s);
        }
        state.counters["core_percent"] = 100 * (seconds_used_by_children() - before) / seconds_since(start);
    }
}
BENCHMARK(idle_k41)->Iterations(1);

}  // namespace
