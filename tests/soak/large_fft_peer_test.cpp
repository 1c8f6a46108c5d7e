// The library's largest float FFTs, both ways, on complex and on real data, every bin against FFTW in double precision.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <complex>
#include <random>

#include "modem/veks/transform/fft.h"

namespace {

using veks::PerVariant;
using Spectrum = std::vector<std::complex<double>>;

// The parameter is the transform's order: its length is two to that power.
class LargeFft : public testing::TestWithParam<int> {};

// FFTW's transform of `len` points: complex both ways, or real (r2c forward, c2r back). Neither scales.
Spectrum peer(Spectrum data, int len, bool real, int sign) {
    // Both pointers look at the one buffer, since every plan here works in place. `data` is the
    // function's own copy, so the caller's input survives.
    auto* const complex = reinterpret_cast<fftw_complex*>(data.data());
    auto* const samples = reinterpret_cast<double*>(data.data());
    // FFTW_ESTIMATE plans without touching the arrays. A measuring plan would overwrite the data
    // already in them. For real data `sign` only chooses between the two plans, as r2c and c2r
    // each have a fixed direction.
    const fftw_plan plan = !real                  ? fftw_plan_dft_1d(len, complex, complex, sign, FFTW_ESTIMATE)
                           : sign == FFTW_FORWARD ? fftw_plan_dft_r2c_1d(len, samples, complex, FFTW_ESTIMATE)
                                                  : fftw_plan_dft_c2r_1d(len, complex, samples, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return data;
}

// The worst error, in units of the result's rms value. count(i) is the i-th value of ours.
double relative_error(const Spectrum& expected, int count, const auto& ours) {
    double worst = 0, power = 0;
    for (int i = 0; i < count; ++i) {
        // std::norm is the squared magnitude, so `worst` and `power` stay squares until the final
        // root.
        worst = std::max(worst, std::norm(expected[i] - ours(i)));
        power += std::norm(expected[i]);
    }
    // With four expected values of magnitude 2 and a worst error of 0.01, this is sqrt(0.0001 /
    // (16 / 4)) = 0.005. An all-zero reference divides by zero, and the infinity or NaN that
    // follows cannot pass EXPECT_LT.
    return std::sqrt(worst / (power / count));
}

TEST_P(LargeFft, MatchesFftw) {
    constexpr double bound = 3e-6;  // of what single precision gives over 24 levels
    const int order = GetParam(), len = 1 << order;
    // Seeding with the order repeats the same signal on each run of a length.
    std::mt19937 random(order);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<Vek32fc> signal(len), bins(len);
    Spectrum as_doubles(len);
    for (int i = 0; i < len; ++i) {
        signal[i] = {uniform(random), uniform(random)};
        as_doubles[i] = {signal[i].re, signal[i].im};
    }
    const Spectrum forward = peer(as_doubles, len, false, FFTW_FORWARD),
                   inverse = peer(as_doubles, len, false, FFTW_BACKWARD);
    // Half the signal's parts as real samples, laid out as FFTW's real transforms want them.
    Spectrum samples(len / 2 + 1);
    // A real transform of len points has len / 2 + 1 distinct complex bins, hence len + 2 floats:
    // for 8 samples, 5 bins in 10 floats.
    std::vector<float> real_signal(len), real_bins(len + 2), real_back(len);
    for (int i = 0; i < len; ++i) real_signal[i] = i % 2 ? signal[i / 2].im : signal[i / 2].re;
    // This fills len of the len + 2 doubles. The last two are the room that the in-place r2c
    // transform needs for its final bin.
    for (int i = 0; i < len; ++i) reinterpret_cast<double*>(samples.data())[i] = real_signal[i];
    const Spectrum real_forward = peer(samples, len, true, FFTW_FORWARD);

    const auto expect_close = [&](VekLibIndex v, const char* what, const Spectrum& expected, int count,
                                  const auto& ours) {
        EXPECT_LT(relative_error(expected, count, ours), bound) << what << ", variant " << k41::raw(v);
    };
    // Reads `bins` at the time of the call, so the same lambda serves the forward result and then
    // the inverse one that overwrites it.
    const auto pair = [&](int i) { return std::complex<double>(bins[i].re, bins[i].im); };

// Pastes each variant's prefix onto the name, and the index after it picks one. A context must be
// made, used and freed through the same variant.
#define ALL(name) (PerVariant{px_##name, m6_##name, a6_##name, w7_##name})
    for (const auto v : {VekLibIndex::px, VekLibIndex::m6, VekLibIndex::a6, VekLibIndex::w7}) {
        VekFftCtx_32f* ctx = nullptr;
        ALL(veksFFTInitAlloc_C_32fc)[v](&ctx, order, VekFftNormFlag::none, VekAlgHint::none);
        ASSERT_TRUE(ALL(veksFFTFwd_CToC_32fc)[v](signal.data(), bins.data(), ctx, nullptr) == VekStatusCode::ok);
        expect_close(v, "interleaved", forward, len, pair);
        // Transforms the signal again rather than the bins just made, so the forward transform's
        // error does not add to the inverse's.
        ALL(veksFFTInv_CToC_32fc)[v](signal.data(), bins.data(), ctx, nullptr);
        expect_close(v, "interleaved inverse", inverse, len, pair);
        ALL(veksFFTFree_C_32fc)[v](ctx);

        std::vector<float> re(len), im(len);
        for (int i = 0; i < len; ++i) re[i] = signal[i].re, im[i] = signal[i].im;
        ALL(veksFFTInitAlloc_C_32f)[v](&ctx, order, VekFftNormFlag::none, VekAlgHint::none);
        // Source and destination are the same arrays, so this covers the in-place case. It
        // destroys the input, which is why each variant refills `re` and `im`.
        ALL(veksFFTFwd_CToC_32f)[v](re.data(), im.data(), re.data(), im.data(), ctx, nullptr);
        ALL(veksFFTFree_C_32f)[v](ctx);
        expect_close(v, "split", forward, len, [&](int i) { return std::complex<double>(re[i], im[i]); });

        ALL(veksFFTInitAlloc_R_32f)[v](&ctx, order, VekFftNormFlag::none, VekAlgHint::none);
        ASSERT_TRUE(ALL(veksFFTFwd_RToCCS_32f)[v](real_signal.data(), real_bins.data(), ctx, nullptr) ==
                    VekStatusCode::ok);
        // The bins above len / 2 are complex conjugates of those below, as the input is real, so
        // they are neither stored nor compared.
        expect_close(v, "real", real_forward, len / 2 + 1,
                     [&](int k) { return std::complex<double>(real_bins[2 * k], real_bins[2 * k + 1]); });
        // Back from our own spectrum, which FFTW takes as it stands.
        Spectrum ours(len / 2 + 1);
        for (int k = 0; k <= len / 2; ++k) ours[k] = {real_bins[2 * k], real_bins[2 * k + 1]};
        const Spectrum expected = peer(ours, len, true, FFTW_BACKWARD);
        ALL(veksFFTInv_CCSToR_32f)[v](real_bins.data(), real_back.data(), ctx, nullptr);
        ALL(veksFFTFree_R_32f)[v](ctx);
        Spectrum expected_samples(len);
        // The c2r result is len plain doubles packed into the complex vector. Each becomes a
        // complex value with no imaginary part, the form that relative_error takes.
        for (int i = 0; i < len; ++i) expected_samples[i] = reinterpret_cast<const double*>(expected.data())[i];
        expect_close(v, "real inverse", expected_samples, len,
                     [&](int i) { return std::complex<double>(real_back[i]); });
    }
}

// From 262,144 to 16,777,216 points.
INSTANTIATE_TEST_SUITE_P(, LargeFft, testing::Values(18, 20, 21, 22, 23, 24));

}  // namespace
