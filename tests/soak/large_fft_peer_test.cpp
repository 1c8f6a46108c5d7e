// The library's largest float FFTs, every bin against FFTW in double precision.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <complex>
#include <random>

#include "modem/veks/transform/fft.h"

namespace {

using veks::PerVariant;

class LargeFft : public testing::TestWithParam<int> {};

TEST_P(LargeFft, MatchesFftw) {
    const int order = GetParam(), len = 1 << order;
    std::mt19937 random(order);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<Vek32fc> signal(len), bins(len);
    std::vector<std::complex<double>> expected(len);
    for (int i = 0; i < len; ++i) {
        signal[i] = {uniform(random), uniform(random)};
        expected[i] = {signal[i].re, signal[i].im};
    }
    auto* const data = reinterpret_cast<fftw_complex*>(expected.data());
    const fftw_plan plan = fftw_plan_dft_1d(len, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    const auto expect_bins = [&](VekLibIndex v, const char* layout, const auto& bin) {
        double worst = 0;
        for (int i = 0; i < len; ++i)
            worst = std::max(worst, norm(expected[i] - std::complex<double>(bin(i).re, bin(i).im)));
        EXPECT_LT(std::sqrt(worst / len), 2e-6) << layout << ", variant " << k41::raw(v);
    };

#define ALL(name) (PerVariant{px_##name, m6_##name, a6_##name, w7_##name})
    for (const auto v : {VekLibIndex::px, VekLibIndex::m6, VekLibIndex::a6, VekLibIndex::w7}) {
        VekFftCtx_32f* ctx = nullptr;
        ALL(veksFFTInitAlloc_C_32fc)[v](&ctx, order, VekFftNormFlag::none, VekAlgHint::none);
        ASSERT_TRUE(ALL(veksFFTFwd_CToC_32fc)[v](signal.data(), bins.data(), ctx, nullptr) == VekStatusCode::ok);
        ALL(veksFFTFree_C_32fc)[v](ctx);
        expect_bins(v, "interleaved", [&](int i) { return bins[i]; });

        std::vector<float> re(len), im(len);
        for (int i = 0; i < len; ++i) re[i] = signal[i].re, im[i] = signal[i].im;
        ALL(veksFFTInitAlloc_C_32f)[v](&ctx, order, VekFftNormFlag::none, VekAlgHint::none);
        ALL(veksFFTFwd_CToC_32f)[v](re.data(), im.data(), re.data(), im.data(), ctx, nullptr);
        ALL(veksFFTFree_C_32f)[v](ctx);
        expect_bins(v, "split", [&](int i) { return Vek32fc{re[i], im[i]}; });
    }
}

INSTANTIATE_TEST_SUITE_P(, LargeFft, testing::Values(18, 20, 21, 22, 23, 24));

}  // namespace
