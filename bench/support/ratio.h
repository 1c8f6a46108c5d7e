// For benchmarks whose figure is the ratio of two timings taken in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "modem/veks/core/element.h"

// The least of several timings: the one that the rest of the machine disturbed least.
double nanoseconds(const auto& work) {
    using Clock = std::chrono::steady_clock;
    const auto time = [&](int repeats) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < repeats; ++i) {
            work();
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / repeats;
    };
    constexpr double timing_length = 300'000;
    constexpr int timings = 25;
    double least = std::min(time(1), time(1));
    const int repeats = 1 + timing_length / least;
    for (int i = 0; i < timings; ++i) least = std::min(least, time(repeats));
    return least;
}

template <class T>
std::vector<T> noise(int len, int peak = 1000) {
    static std::mt19937 random;
    std::vector<T> result(len);
    for (T& x : result)
        x = veks::map_parts(x, [&](auto part) { return static_cast<decltype(part)>(1 + random() % peak); });
    return result;
}

void report(benchmark::State& state, const char* name, const auto& ratio) {
    for (auto _ : state) state.counters[name] = ratio();
}

#define RATIO(...) BENCHMARK(__VA_ARGS__)->Iterations(1)->Unit(benchmark::kMillisecond)
