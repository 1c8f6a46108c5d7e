// The w7 transforms: their speed beside FFTW's, and how their cost grows. The DFT of a power of two is the FFT.
#include <fftw3.h>

#include <cmath>

#include "bench/support/ratio.h"
#include "modem/veks/transform/dft.h"

namespace {

enum class Data { interleaved, split, real, out_of_order };

// transform(src, dst, ctx, buffer) has room for `len` complex values on either side.
double time_of(int len, auto init, auto buffer_size, auto free, const auto& transform) {
    const auto src = noise<float>(2 * len);
    std::vector<float> dst(2 * len);
    VekDftCtx_32f* ctx = nullptr;
    int size = 0;
    init(&ctx, len, VekFftNormFlag::none, VekAlgHint::none);
    buffer_size(ctx, &size);
    std::vector<u8> buffer(size);
    const double time = nanoseconds([&] { transform(src.data(), dst.data(), ctx, buffer.data()); });
    free(ctx);
    return time;
}

#define CONTEXT(family, tag) \
    w7_veks##family##InitAlloc_##tag, w7_veks##family##GetBufSize_##tag, w7_veks##family##Free_##tag

double dft_time(Data data, int len) {
    const auto on_pairs = [](auto routine) {
        return [=](const float* src, float* dst, auto... rest) {
            routine(reinterpret_cast<const Vek32fc*>(src), reinterpret_cast<Vek32fc*>(dst), rest...);
        };
    };
    const auto on_halves = [=](const float* src, float* dst, auto... rest) {
        w7_veksDFTFwd_CToC_32f(src, src + len, dst, dst + len, rest...);
    };
    switch (data) {
    case Data::interleaved: return time_of(len, CONTEXT(DFT, C_32fc), on_pairs(w7_veksDFTFwd_CToC_32fc));
    case Data::split: return time_of(len, CONTEXT(DFT, C_32f), on_halves);
    case Data::real: return time_of(len, CONTEXT(DFT, R_32f), w7_veksDFTFwd_RToPerm_32f);
    default: return time_of(len, CONTEXT(DFTOutOrd, C_32fc), on_pairs(w7_veksDFTOutOrdFwd_CToC_32fc));
    }
}

template <Data data>
void against_fftw(benchmark::State& state) {
    const int len = state.range(0);
    fftwf_complex *const src = fftwf_alloc_complex(len), *const dst = fftwf_alloc_complex(len);
    const fftwf_plan plan = data == Data::real ? fftwf_plan_dft_r2c_1d(len, *src, dst, FFTW_MEASURE)
                                               : fftwf_plan_dft_1d(len, src, dst, FFTW_FORWARD, FFTW_MEASURE);
    std::ranges::copy(noise<float>(2 * len), *src);
    report(state, "times_slower_than_fftw",
           [&] { return dft_time(data, len) / nanoseconds([&] { fftwf_execute(plan); }); });
    fftwf_destroy_plan(plan);
    fftwf_free(src);
    fftwf_free(dst);
}
RATIO(against_fftw<Data::real>)->Arg(1024);
RATIO(against_fftw<Data::interleaved>)->Arg(1024)->Arg(1 << 20);
RATIO(against_fftw<Data::split>)->Arg(1024);

// The time for each of the N log N steps at the second length, relative to the first: 1 if that is the law.
template <Data data>
void growth(benchmark::State& state) {
    const auto per_step = [](int len) { return dft_time(data, len) / (len * std::log2(len)); };
    report(state, "cost_per_step_ratio", [&] { return per_step(state.range(1)) / per_step(state.range(0)); });
}

// Powers of two, composite lengths odd and even, and primes.
void lengths(benchmark::internal::Benchmark* cases) {
    for (const int order : {10, 13, 16, 20}) cases->Args({1 << 6, 1 << order});
    cases->Args({360, 108000})->Args({225, 50625})->Args({251, 8191})->Args({251, 131071});
}
// FFTW's own growth, for comparison: how much of ours the memory of a long transform explains.
void growth_of_fftw(benchmark::State& state) {
    const auto per_step = [](int len) {
        fftwf_complex *const src = fftwf_alloc_complex(len), *const dst = fftwf_alloc_complex(len);
        const fftwf_plan plan = fftwf_plan_dft_1d(len, src, dst, FFTW_FORWARD, FFTW_MEASURE);
        std::ranges::copy(noise<float>(2 * len), *src);
        const double time = nanoseconds([&] { fftwf_execute(plan); });
        fftwf_destroy_plan(plan);
        fftwf_free(src);
        fftwf_free(dst);
        return time / (len * std::log2(len));
    };
    report(state, "cost_per_step_ratio", [&] { return per_step(state.range(1)) / per_step(state.range(0)); });
}
RATIO(growth_of_fftw)->Args({1 << 6, 1 << 16})->Args({1 << 6, 1 << 20});

RATIO(growth<Data::interleaved>)->Apply(lengths);
RATIO(growth<Data::split>)->Apply(lengths);
RATIO(growth<Data::real>)->Apply(lengths);
RATIO(growth<Data::out_of_order>)->Args({2160, 108000});

}  // namespace
