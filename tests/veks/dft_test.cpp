#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/stage_butterfly.h"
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

// A context whose plan has two factors: the first stage and one more.
VekDftCtx_32f* two_factor_plan(Status (*init)(VekDftCtx_32f**, int, VekFftNormFlag, VekAlgHint), int len) {
    VekDftCtx_32f* ctx = nullptr;
    EXPECT_EQ(init(&ctx, len, none, VekAlgHint::none), Status::ok);
    EXPECT_EQ(ctx->lastStage, 0);
    return ctx;
}

// Two-factor plans by hand: the first stage into a buffer, then the stage of record 0 into the destination, give the
// transform itself, in both layouts.
TEST_P(Dft, StageKernelsMakeUpThePlan) {
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    for (const int len : {12, 21, 49}) {
        VekDftCtx_32f* const ctx = two_factor_plan(OF(v, veksDFTInitAlloc_C_32fc), len);
        const veks::VekDftFactor &outer = ctx->factors[0], &last = ctx->factors[1];
        std::vector<Vek32fc> x(len), expected(len), staged(len), y(len), scratch(len);
        for (Vek32fc& z : x) z = {uniform(random), uniform(random)};
        OF(v, veksDFTFwd_CToC_32fc)(x.data(), expected.data(), ctx, nullptr);
        const i32 offsets[] = {0};
        if (last.factor == 3) {
            EXPECT_EQ(OF(v, veks_cDftFwd_Prime3_32fc)(x.data(), 1, staged.data(), outer.factor, 1, offsets), 1);
        } else {
            EXPECT_EQ(OF(v, veks_cDftFwd_Prime_32fc)(x.data(), 1, staged.data(), last.factor, outer.factor,
                                                     last.dirTable, scratch.data()),
                      outer.factor);
        }
        const Vek32fc* const twiddles = outer.twiddles.get();
        if (outer.factor == 4) OF(v, veks_cDftFwd_Fact4_32fc)(staged.data(), y.data(), outer.rest, 1, twiddles);
        if (outer.factor == 3) OF(v, veks_cDftFwd_Fact3_32fc)(staged.data(), y.data(), outer.rest, 1, twiddles);
        if (outer.factor == 7) {
            OF(v, veks_cDftFwd_Fact_32fc)
            (staged.data(), y.data(), 7, outer.rest, outer.dirTable, twiddles, scratch.data());
        }
        EXPECT_TRUE(y == expected) << len;
        OF(v, veksDFTFree_C_32fc)(ctx);
    }

    VekDftCtx_32f* ctx = nullptr;
    OF(v, veksDFTInitAlloc_C_32f)(&ctx, 12, none, VekAlgHint::none);
    std::vector<float> x(24), expected(24), y(24);
    for (float& value : x) value = uniform(random);
    OF(v, veksDFTInv_CToC_32f)(x.data(), x.data() + 12, expected.data(), expected.data() + 12, ctx, nullptr);
    std::vector<Vek32fc> staged(12);
    const i32 offsets[] = {0};
    OF(v, veks_crDftInv_Prime3_32f)(x.data(), x.data() + 12, 1, staged.data(), 4, 1, offsets);
    OF(v, veks_crDftInv_Fact4_32f)(staged.data(), y.data(), y.data() + 12, 3, ctx->factors[0].twiddles.get());
    EXPECT_TRUE(y == expected);
    OF(v, veksDFTFree_C_32f)(ctx);
}

// Two-factor real plans by hand, both ways: the first stage and the stage of record 0 give the transform itself.
TEST_P(Dft, RealStageKernelsMakeUpThePlan) {
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    for (const int len : {9, 21, 49}) {
        VekDftCtx_32f* const ctx = two_factor_plan(OF(v, veksDFTInitAlloc_R_32f), len);
        const veks::VekDftFactor &outer = ctx->factors[0], &last = ctx->factors[1];
        const i32 offsets[] = {0};
        std::vector<float> x(len), expected(len), staged(len), y(len);
        std::vector<Vek32fc> scratch(len);
        for (float& value : x) value = uniform(random);
        for (const Sign sign : {forward, inverse}) {
            const bool fwd = sign == forward;
            (fwd ? OF(v, veksDFTFwd_RToPerm_32f) : OF(v, veksDFTInv_PermToR_32f))(x.data(), expected.data(), ctx,
                                                                                  nullptr);
            const auto first = [&](const float* from, float* to) {
                if (last.factor == 3) {
                    (fwd ? OF(v, veks_rDftFwd_Prime3_32f) : OF(v, veks_rDftInv_Prime3_32f))(from, 1, to, outer.factor,
                                                                                            1, offsets);
                } else {
                    (fwd ? OF(v, veks_rDftFwd_Prime_32f) : OF(v, veks_rDftInv_Prime_32f))(
                        from, 1, to, last.factor, outer.factor, last.dirTable, scratch.data());
                }
            };
            const auto stage = [&](const float* from, float* to) {
                if (outer.factor == 3) {
                    (fwd ? OF(v, veks_rDftFwd_Fact3_32f) : OF(v, veks_rDftInv_Fact3_32f))(from, to, outer.rest, 1,
                                                                                          outer.twiddles.get());
                } else {
                    (fwd ? OF(v, veks_rDftFwd_Fact_32f) : OF(v, veks_rDftInv_Fact_32f))(
                        from, to, outer.factor, outer.rest, outer.dirTable, outer.twiddles.get(), scratch.data());
                }
            };
            if (fwd) {
                first(x.data(), staged.data());
                stage(staged.data(), y.data());
            } else {
                stage(x.data(), staged.data());
                first(staged.data(), y.data());
            }
            EXPECT_TRUE(y == expected) << len << ", sign " << sign;
        }
        OF(v, veksDFTFree_R_32f)(ctx);
    }
}

// 17 x 127 out of order: the prime stage down 17 columns, then the 17-point stage on each of its 127 blocks.
TEST_P(Dft, OutOfOrderKernelsMakeUpThePlan) {
    constexpr int len = 17 * 127;
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    VekDftCtx_32f* ctx = nullptr;
    ASSERT_EQ(OF(v, veksDFTOutOrdInitAlloc_C_32fc)(&ctx, len, none, VekAlgHint::none), Status::ok);
    const veks::VekDftFactor &outer = ctx->factors[0], &last = ctx->factors[1];
    std::vector<Vek32fc> x(len), expected(len), y(len), scratch(127);
    for (Vek32fc& z : x) z = {uniform(random), uniform(random)};
    for (const Sign sign : {forward, inverse}) {
        const bool fwd = sign == forward;
        (fwd ? OF(v, veksDFTOutOrdFwd_CToC_32fc) : OF(v, veksDFTOutOrdInv_CToC_32fc))(x.data(), expected.data(), ctx,
                                                                                      nullptr);
        const auto prime = fwd ? OF(v, veks_cDftOutOrdFwd_Prime_32fc) : OF(v, veks_cDftOutOrdInv_Prime_32fc);
        const auto stage = fwd ? OF(v, veks_cDftOutOrdFwd_Fact_32fc) : OF(v, veks_cDftOutOrdInv_Fact_32fc);
        const auto stages = [&](const Vek32fc* from) {
            for (int block = 0; block < 127; ++block) {
                stage(from, y.data(), 17, 1, block, outer.dirTable, outer.twiddles.get(), scratch.data());
            }
        };
        if (fwd) {
            prime(x.data(), y.data(), 127, 17, last.dirTable, scratch.data());
            stages(y.data());
        } else {
            stages(x.data());
            prime(y.data(), y.data(), 127, 17, last.dirTable, scratch.data());
        }
        EXPECT_TRUE(y == expected) << "sign " << sign;
    }
    OF(v, veksDFTOutOrdFree_C_32fc)(ctx);
}

// The direct, Bluestein and large kernels under their own names do what the transforms do with them.
TEST_P(Dft, KernelsUnderTheirNamesServeTheTransforms) {
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    for (const int len : {149, 151}) {
        VekDftCtx_32f* ctx = nullptr;
        OF(v, veksDFTInitAlloc_C_32fc)(&ctx, len, none, VekAlgHint::none);
        std::vector<u8> buffer(ctx->bufSize);
        u8* const work = veks::align_up(buffer.data(), 16);
        std::vector<Vek32fc> x(len), expected(len), y(len);
        for (Vek32fc& z : x) z = {uniform(random), uniform(random)};
        for (const int dir : {1, -1}) {
            (dir > 0 ? OF(v, veksDFTFwd_CToC_32fc) : OF(v, veksDFTInv_CToC_32fc))(x.data(), expected.data(), ctx, work);
            if (len == 149) {
                OF(v, veks_cDft_Dir_32fc)(x.data(), y.data(), len, dir, ctx->dirTable.get(), work);
            } else {
                EXPECT_EQ(OF(v, veks_cDft_Conv_32fc)(ctx, x.data(), y.data(), len, dir, work), Status::ok);
            }
            EXPECT_TRUE(y == expected) << len << ", direction " << dir;
        }
        OF(v, veksDFTFree_C_32fc)(ctx);
    }

    const int order = veks::has_hzb2(v) ? 16 : 11, len = 1 << order;
    VekFftCtx_32f* ctx = nullptr;
    OF(v, veksFFTInitAlloc_C_32fc)(&ctx, order, VekFftNormFlag::inverse_by_n, VekAlgHint::none);
    std::vector<u8> buffer(ctx->bufSize);
    u8* const work = veks::align_up(buffer.data(), 16);
    std::vector<Vek32fc> x(len), expected(len), y(len);
    for (Vek32fc& z : x) z = {uniform(random), uniform(random)};
    OF(v, veksFFTInv_CToC_32fc)(x.data(), expected.data(), ctx, work);
    veks::bit_reverse(v == w7, x.data(), y.data(), len, ctx->bitRev.get());  // w7 keeps a TabBitRevNorm
    OF(v, veks_cFftInv_Large_32fc)(ctx, y.data(), order, work);
    EXPECT_TRUE(y == expected);
    OF(v, veksFFTFree_C_32fc)(ctx);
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
