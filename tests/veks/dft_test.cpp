#include "modem/veks/transform/dft_32f.h"
#include "tests/veks/transform_check.h"

namespace {

using namespace test;
using enum VekFftNormFlag;
using Dft = VariantTest;

TEST_P(Dft, EveryShortLengthMatchesTheDefinition) {
    for (int len = 1; len <= 16; ++len) {
        for (const VekFftNormFlag flag : norm_flags) check_float_dft(v, len, flag, random);
    }
    for (int len = 17; len <= 160; ++len) check_float_dft(v, len, norm_flags[len % 4], random);
}

// Primes on both sides of the direct sum's limit, their multiples, and lengths that split recursively.
TEST_P(Dft, LongLengthsMatchTheDefinition) {
    for (const int len : {302, 360, 1009, 1024, 2000, 2001, 3000, 2 * 3 * 5 * 7 * 11 * 13, 149 * 149, 10007, 12288})
        check_float_dft(v, len, norm_flags[len % 4], random);
}

TEST_P(Dft, SixteenBitTransformsRoundToNearest) {
    for (const int len : {1, 2, 12, 35, 64, 151}) {
        VekDftCtx_16s* ctx = nullptr;
        int size = 0;
        ASSERT_EQ(OF(v, veksDFTInitAlloc_C_16sc)(&ctx, len, forward_by_n, VekAlgHint::none), Status::ok);
        OF(v, veksDFTGetBufSize_C_16sc)(ctx, &size);
        EXPECT_TRUE(len != 12 || size == 224) << size;
        std::vector<u8> buffer(1 + size);
        const auto signal = noise<Vek16sc>(random, len, 16000);
        auto result = signal;
        OF(v, veksDFTFwd_CToC_16sc_Sfs)(signal.data(), result.data(), ctx, -1, buffer.data() + 1);
        EXPECT_LE(transform_error(numbers(signal), numbers(result), forward, forward_by_n, -1), 0.51) << len;
        OF(v, veksDFTInv_CToC_16sc_Sfs)(signal.data(), result.data(), ctx, 5, nullptr);
        EXPECT_LE(transform_error(numbers(signal), numbers(result), inverse, forward_by_n, 5), 0.51) << len;
        OF(v, veksDFTFree_C_16sc)(ctx);
    }
}

TEST_P(Dft, PlanListsWhereTheInnermostTransformsStart) {
    const std::pair<int, std::vector<i32>> plans[] = {{360, {0, 8, 16, 2, 10, 18, 4}}, {3000, {0, 24, 48, 72, 96, 8}}};
    for (const auto& [len, starts] : plans) {
        VekDftCtx_32f* ctx = nullptr;
        ASSERT_EQ(OF(v, veksDFTInitAlloc_C_32fc)(&ctx, len, none, VekAlgHint::none), Status::ok);
        EXPECT_EQ(std::vector(&ctx->digitRev[0], &ctx->digitRev[starts.size()]), starts);
        OF(v, veksDFTFree_C_32fc)(ctx);
    }
}

// The real Bluestein transforms step by step, around the context's chirp, filter and FFT, in the variant's precision.
template <class R>
std::vector<float> real_bluestein(const VekDftCtx_32f& ctx, const std::vector<float>& x, Sign sign) {
    const int len = x.size(), padded = 1 << ctx.fftConv->order;
    const Variant v = ctx.variant;
    const auto product = [](Vek32fc a, Vek32fc b) {
        return Vek32fc{static_cast<float>(R{a.re} * b.re - R{a.im} * b.im),
                       static_cast<float>(R{a.re} * b.im + R{a.im} * b.re)};
    };
    const Vek32fc* const chirp = ctx.chirp.get();
    std::vector<Vek32fc> buf(padded);
    for (int n = 0; n < len && sign == forward; ++n) {
        buf[n] = {static_cast<float>(R{x[n]} * chirp[n].re), static_cast<float>(R{x[n]} * chirp[n].im)};
    }
    if (sign == inverse) {
        buf[0] = product(chirp[0], {x[0], 0});
        for (int k = 1; 2 * k < len; ++k) {
            buf[k] = product(chirp[k], {x[2 * k - 1], -x[2 * k]});
            buf[len - k] = product(chirp[len - k], {x[2 * k - 1], x[2 * k]});
        }
    }
    OF(v, veksFFTFwd_CToC_32fc)(buf.data(), buf.data(), ctx.fftConv.get(), nullptr);
    for (int k = 0; k < padded; ++k) buf[k] = product(ctx.convFilter[k], buf[k]);
    OF(v, veksFFTInv_CToC_32fc)(buf.data(), buf.data(), ctx.fftConv.get(), nullptr);
    std::vector<float> result(len);
    for (int n = 0; n < len; ++n) {
        const Vek32fc z = product(chirp[n], buf[n]);
        if (sign == inverse) {
            result[n] = z.re;
        } else if (n == 0) {
            result[0] = z.re;
        } else if (2 * n < len) {
            result[2 * n - 1] = z.re;
            result[2 * n] = z.im;
        }
    }
    return result;
}

TEST_P(Dft, RealBluesteinTransformsFollowTheirSteps) {
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    for (const int len : {181, 3 * 151}) {
        VekDftCtx_32f* ctx = nullptr;
        ASSERT_EQ(OF(v, veksDFTInitAlloc_R_32f)(&ctx, len, none, VekAlgHint::none), Status::ok);
        ASSERT_EQ(ctx->strategy, veks::DftStrategy::convolution);
        for (const Sign sign : {forward, inverse}) {
            std::vector<float> x(len), y(len);
            for (float& value : x) value = uniform(random);
            (sign == forward ? OF(v, veksDFTFwd_RToPerm_32f) : OF(v, veksDFTInv_PermToR_32f))(x.data(), y.data(), ctx,
                                                                                              nullptr);
            EXPECT_TRUE(y ==
                        (veks::has_hzb(v) ? real_bluestein<float>(*ctx, x, sign) : real_bluestein<Real>(*ctx, x, sign)))
                << len << " values, sign " << sign;
        }
        OF(v, veksDFTFree_R_32f)(ctx);
    }
}

TEST_P(Dft, RefusesBadArguments) {
    const auto init = OF(v, veksDFTInitAlloc_C_16sc);
    VekDftCtx_16s* ctx = nullptr;
    EXPECT_EQ(init(nullptr, 0, none, VekAlgHint::none), Status::null_pointer);
    EXPECT_EQ(init(&ctx, 0, VekFftNormFlag{0}, VekAlgHint::none), Status::bad_size);
    EXPECT_EQ(init(&ctx, 12, VekFftNormFlag{0}, VekAlgHint::none), Status::bad_fft_flag);
    EXPECT_EQ(init(&ctx, INT_MAX, none, VekAlgHint::none), Status::no_memory);
    EXPECT_EQ(ctx, nullptr);
}

TEST_P(Dft, SurvivesEachFailedAllocation) {
    for (const int len : {12, 64, 147, 149, 151, 3000}) {
        std::vector<Vek16sc> samples(len);
        fail_each_allocation([&] {
            VekDftCtx_16s* ctx = nullptr;
            VEKS_TRY(OF(v, veksDFTInitAlloc_C_16sc)(&ctx, len, none, VekAlgHint::none));
            const Status status = OF(v, veksDFTInv_CToC_16sc_Sfs)(samples.data(), samples.data(), ctx, 0, nullptr);
            OF(v, veksDFTFree_C_16sc)(ctx);
            return status;
        });
    }
}

IN_EVERY_VARIANT(Dft);

}  // namespace
