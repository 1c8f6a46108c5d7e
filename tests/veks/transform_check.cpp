/*
 * Checks single-precision Fourier transforms against bins summed directly in long double, then by
 * transforming back and comparing with the input. Each check makes a context, asks it for its
 * buffer size, runs the transforms and frees it. The FFT check does this for complex input and
 * again for real input.
 */
#include "tests/veks/transform_check.h"

#include <numbers>

namespace test {
namespace {

constexpr int peak = 1000;

Real gain(int len, Sign sign, VekFftNormFlag flag) {
    if (flag == VekFftNormFlag::both_by_sqrt_n) return 1 / std::sqrt(Real(len));
    // At length 8, forward_by_n gives 1/8 forward and 1 inverse.
    return flag == (sign == forward ? VekFftNormFlag::forward_by_n : VekFftNormFlag::inverse_by_n) ? 1.0L / len : 1;
}

// Horner's rule; its own error is about len * 2^-64.
Number bin(const Numbers& signal, int k, Sign sign) {
    const Real angle = int{sign} * 2 * std::numbers::pi_v<Real> * k / signal.size(), c = std::cos(angle),
               s = std::sin(angle);
    Real re = 0, im = 0;
    // Runs from the last sample to the first, turning the sum by the angle before each addition.
    // Two samples at k = 1 give x[0] - x[1].
    for (const Number *x = signal.data() + signal.size(), *first = signal.data(); x-- != first;) {
        // Held apart because the next line still needs the old re.
        const Real turned = re * c - im * s;
        im = re * s + im * c + x->imag();
        re = turned + x->real();
    }
    return {re, im};
}

// A few bins cannot show a fault that spoils only some others. The way back can.
template <class Context>
void check_complex(int len, VekFftNormFlag flag, Random& random, const Context* ctx, int buffer_size, auto there,
                   auto back) {
    const auto signal = noise<Vek32fc>(random, len, peak);
    std::vector<Vek32fc> result(len), in_place = signal;
    // The extra byte lets the work buffer start at an odd address, and keeps data() + 1 valid when
    // the size is 0.
    std::vector<u8> buffer(1 + buffer_size);
    ASSERT_EQ(there(signal.data(), result.data(), ctx, buffer.data() + 1), Status::ok);
    EXPECT_LE(transform_error(numbers(signal), numbers(result), forward, flag),
              float_tolerance(len, peak, forward, flag));
    // In place and with a null buffer, the result must equal the first one exactly.
    ASSERT_EQ(there(in_place.data(), in_place.data(), ctx, nullptr), Status::ok);
    EXPECT_TRUE(in_place == result);

    ASSERT_EQ(back(result.data(), in_place.data(), ctx, buffer.data() + 1), Status::ok);
    // What both passes together multiply the signal by: 1 at length 8 with forward_by_n, but 8 if
    // neither direction scales.
    const Real round_trip = len * gain(len, forward, flag) * gain(len, inverse, flag);
    Real worst = 0;
    for (int i = 0; i < len; ++i)
        worst = std::max(worst, distance(number(in_place[i]) / round_trip, number(signal[i])));
    // Once the round trip is divided out, errors are relative to the signal itself. The sqrt_n
    // flag cancels the tolerance's growth with sqrt(len), and the 2 allows for two passes.
    EXPECT_LE(worst, 2 * float_tolerance(len, peak, forward, VekFftNormFlag::both_by_sqrt_n));
}

}  // namespace

Real transform_error(const Numbers& signal, const Numbers& result, Sign sign, VekFftNormFlag flag, int sf) {
    constexpr int terms_afforded = 1 << 18;
    const int len = signal.size(), bins = result.size();
    // Each bin costs len steps, so long signals get fewer bins, though still a handful. The
    // division comes before the `| 1`, which makes the stride odd so that even and odd bins both
    // get visited. For 4096 bins of 4096 samples it is 65, which visits 64 bins from 4095 down to
    // 0.
    const int stride = bins / std::max(terms_afforded / len, 3) | 1;
    const Real factor = times_scale(gain(len, sign, flag), sf);
    Real worst = 0;
    for (int k = bins - 1; k >= 0; k -= stride)
        worst = std::max(worst, distance(result[k], bin(signal, k, sign) * factor));
    return worst;
}

Real float_tolerance(int len, Real peak, Sign sign, VekFftNormFlag flag) {
    // A bin of noise grows as sqrt(len), its rounding error also with the number of stages. Length
    // 1024, peak 1000 and no scaling allow about 0.053.
    return peak * std::sqrt(Real(len)) * gain(len, sign, flag) * (4 + std::log2(len)) * 0x1p-23;
}

void check_float_fft(Variant v, int order, VekFftNormFlag flag, Random& random) {
    SCOPED_TRACE(testing::Message() << "order " << order << ", flag " << k41::raw(flag));
    const int len = 1 << order;
    VekFftCtx_32f* ctx = nullptr;
    int size = 0;
    ASSERT_EQ(OF(v, veksFFTInitAlloc_C_32fc)(&ctx, order, flag, VekAlgHint::none), Status::ok);
    OF(v, veksFFTGetBufSize_C_32fc)(ctx, &size);
    check_complex(len, flag, random, ctx, size, OF(v, veksFFTFwd_CToC_32fc), OF(v, veksFFTInv_CToC_32fc));
    // Reached even if an assertion in check_complex fails, since that returns only from the
    // helper.
    OF(v, veksFFTFree_C_32fc)(ctx);

    ASSERT_EQ(OF(v, veksFFTInitAlloc_R_32f)(&ctx, order, flag, VekAlgHint::none), Status::ok);
    OF(v, veksFFTGetBufSize_R_32f)(ctx, &size);
    std::vector<u8> buffer(1 + size);
    const auto signal = noise<float>(random, len, peak);
    // len / 2 + 1 complex bins are len + 2 floats, so the in-place array holds the len samples and
    // then the slightly longer output.
    std::vector<Vek32fc> bins(len / 2 + 1), in_place(bins.size());
    float* const samples = &in_place[0].re;
    std::copy(signal.begin(), signal.end(), samples);
    ASSERT_EQ(OF(v, veksFFTFwd_RToCCS_32f)(signal.data(), &bins[0].re, ctx, nullptr), Status::ok);
    ASSERT_EQ(OF(v, veksFFTFwd_RToCCS_32f)(samples, samples, ctx, buffer.data() + 1), Status::ok);
    EXPECT_LE(transform_error(numbers(signal), numbers(bins), forward, flag),
              float_tolerance(len, peak, forward, flag));
    EXPECT_TRUE(in_place == bins);
    OF(v, veksFFTFree_R_32f)(ctx);
}

void check_float_dft(Variant v, int len, VekFftNormFlag flag, Random& random) {
    SCOPED_TRACE(testing::Message() << "length " << len << ", flag " << k41::raw(flag));
    VekDftCtx_32f* ctx = nullptr;
    int size = 0;
    ASSERT_EQ(OF(v, veksDFTInitAlloc_C_32fc)(&ctx, len, flag, VekAlgHint::none), Status::ok);
    OF(v, veksDFTGetBufSize_C_32fc)(ctx, &size);
    check_complex(len, flag, random, ctx, size, OF(v, veksDFTFwd_CToC_32fc), OF(v, veksDFTInv_CToC_32fc));
    OF(v, veksDFTFree_C_32fc)(ctx);
}

}  // namespace test
