#include <numbers>

#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/fixed_point_fft.h"
#include "modem/veks/transform/radix4.h"
#include "tests/veks/transform_check.h"

namespace {

using namespace test;
using enum VekFftNormFlag;
using Fft = VariantTest;

constexpr VekAlgHint no_hint = VekAlgHint::none;

TEST_P(Fft, FloatTransformsMatchTheDefinition) {
    for (int order = 0; order <= 7; ++order) {
        for (const VekFftNormFlag flag : norm_flags) check_float_fft(v, order, flag, random);
    }
    for (const int order : {8, 9, 10, 11, 12, 13, 16, 17}) check_float_fft(v, order, norm_flags[order % 4], random);
}

TEST_P(Fft, LargeFloatTransformMatchesTheDefinition) { check_float_fft(v, 19, forward_by_n, random); }

// The scale factor keeps the bins within 16 bits.
TEST_P(Fft, SixteenBitTransformsMatchTheDefinition) {
    for (int order = 0; order <= 11; ++order) {
        for (const VekFftNormFlag flag : norm_flags) {
            const auto hint = static_cast<VekAlgHint>(random() % 3);
            SCOPED_TRACE(testing::Message()
                         << "order " << order << ", flag " << k41::raw(flag) << ", hint " << k41::raw(hint));
            const int len = 1 << order, sf = flag == forward_by_n ? 0 : flag == both_by_sqrt_n ? 2 : order / 2 + 2;
            const Real tolerance = 2;
            VekFftCtx_16s* ctx = nullptr;
            int size = 0;

            ASSERT_EQ(OF(v, veksFFTInitAlloc_C_16sc)(&ctx, order, flag, hint), Status::ok);
            OF(v, veksFFTGetBufSize_C_16sc)(ctx, &size);
            std::vector<u8> buffer(1 + size);
            const auto signal = noise<Vek16sc>(random, len, 20000);
            auto bins = signal;
            ASSERT_EQ(OF(v, veksFFTFwd_CToC_16sc_Sfs)(bins.data(), bins.data(), ctx, sf, buffer.data() + 1),
                      Status::ok);
            EXPECT_LE(transform_error(numbers(signal), numbers(bins), forward, flag, sf), tolerance);
            OF(v, veksFFTFree_C_16sc)(ctx);

            ASSERT_EQ(OF(v, veksFFTInitAlloc_R_16s)(&ctx, order, flag, hint), Status::ok);
            const auto samples = noise<i16>(random, len, 20000);
            bins = std::vector<Vek16sc>(len / 2 + 1);
            ASSERT_EQ(OF(v, veksFFTFwd_RToCCS_16s_Sfs)(samples.data(), &bins[0].re, ctx, sf, nullptr), Status::ok);
            EXPECT_LE(transform_error(numbers(samples), numbers(bins), forward, flag, sf), tolerance);
            OF(v, veksFFTFree_R_16s)(ctx);
        }
    }
}

std::vector<Vek16sc> spectrum(Variant v, std::vector<Vek16sc> signal, VekFftNormFlag flag, int sf) {
    VekFftCtx_16s* ctx = nullptr;
    OF(v, veksFFTInitAlloc_C_16sc)(&ctx, std::countr_zero(signal.size()), flag, no_hint);
    OF(v, veksFFTFwd_CToC_16sc_Sfs)(signal.data(), signal.data(), ctx, sf, nullptr);
    OF(v, veksFFTFree_C_16sc)(ctx);
    return signal;
}

TEST_P(Fft, ProbingTransformIsWithinOneUnitAtFullScale) {
    const auto signal = noise<Vek16sc>(random, 128, 32767);
    EXPECT_LE(transform_error(numbers(signal), numbers(spectrum(v, signal, forward_by_n, 1)), forward, forward_by_n, 1),
              1);
}

TEST_P(Fft, OnlyTheGenericVariantRoundsItsProducts) {
    std::vector<Vek16sc> signal(8);
    signal[1] = {705, 0};
    EXPECT_EQ(spectrum(v, signal, none, 0)[1], (v == px ? Vek16sc{499, -498} : Vek16sc{499, -499}));
}

// (w1 x1 + w2 x2) / 2^14 as the 16-bit recombination rounds it: from the high halves, and the low halves less their
// lowest bit.
i32 rounded_q14(i32 w1, i32 x1, i32 w2, i32 x2) {
    const auto high = [](i32 x) { return i64{x >> 16}; };
    const auto low = [](i32 x) { return i64{(x & 0xFFFF) >> 1}; };
    return static_cast<i32>(4 * (w1 * high(x1) + w2 * high(x2)) + ((w1 * low(x1) + w2 * low(x2) + 4096) >> 13));
}

// The steps of the recombination before the real inverse, written out: px and the others put the signs on different
// operands going back, and agree going forward.
std::vector<Vek32sc> recombined(Variant v, std::vector<Vek32sc> z, Sign sign, const std::vector<Vek16sc>& rows) {
    const int len = z.size();
    for (int j = 1; j < len / 2; ++j) {
        const int i = len - j, c = rows[j].re, s = rows[j].im;
        const i32 a = z[j].re, b = z[i].re, e = z[j].im, f = z[i].im;
        const i32 sum = a + b, difference = a - b, u = e + f, g = e - f;
        if (sign == inverse) {
            const i32 p = v == px ? rounded_q14(s, -difference, c, -u) : rounded_q14(c, -u, -s, difference);
            const i32 t = v == px ? rounded_q14(c, difference, -s, u) : rounded_q14(s, -u, c, difference);
            z[i] = {sum + p, g + t};
            z[j] = {sum - p, t - g};
        } else {
            const i32 p = rounded_q14(s, difference, c, -u), t = rounded_q14(c, difference, -s, -u);
            z[j] = {sum + p, g + t};
            z[i] = {sum - p, t - g};
        }
    }
    Vek32sc& middle = z[len / 2];
    if (sign == inverse) middle.im = -middle.im;
    middle = {2 * middle.re, 2 * middle.im};
    return z;
}

TEST_P(Fft, RealInverseRecombinationRoundsAsStated) {
    for (const int len : {2, 4, 8, 64, 512}) {
        std::vector<Vek16sc> rows(len), roots(len);  // (cos, sin) in Q14, and the forward roots
        for (int j = 0; j < len; ++j) {
            const Real angle = std::numbers::pi_v<Real> * j / len;
            rows[j] = {static_cast<i16>(std::lround(16384 * std::cos(angle))),
                       static_cast<i16>(std::lround(16384 * std::sin(angle)))};
            roots[j] = {rows[j].re, static_cast<i16>(-rows[j].im)};
        }
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << len << " values, sign " << sign);
            const auto z = noise<Vek32sc>(random, len, 1 << 26);
            auto result = z;
            veks::veks_jCcsRecombine_16s(v, result.data(), len,
                                         sign == forward ? veks::Direction::forward : veks::Direction::inverse,
                                         roots.data());
            EXPECT_TRUE(result == recombined(v, z, sign, rows));
            if (len > 4) {
                EXPECT_EQ(recombined(px, z, sign, rows) == recombined(a6, z, sign, rows), sign == forward);
            }
        }
    }
}

TEST_P(Fft, Saturates) {
    EXPECT_EQ(spectrum(v, std::vector<Vek16sc>(64, {32767, -32768}), none, 0)[0], (Vek16sc{32767, -32768}));
    EXPECT_EQ(spectrum(v, std::vector<Vek16sc>(64, {1, -1}), none, INT_MIN)[0], (Vek16sc{32767, -32768}));
    EXPECT_EQ(spectrum(v, std::vector<Vek16sc>(64, {32767, -32768}), none, INT_MAX)[0], Vek16sc{});
}

TEST_P(Fft, ReportsItsVariantsBufferSize) {
    VekFftCtx_16s *complex = nullptr, *real = nullptr;
    int complex_size = 0, real_size = 0;
    OF(v, veksFFTInitAlloc_C_16sc)(&complex, 7, forward_by_n, no_hint);
    OF(v, veksFFTInitAlloc_R_16s)(&real, 6, forward_by_n, no_hint);
    OF(v, veksFFTGetBufSize_C_16sc)(complex, &complex_size);
    OF(v, veksFFTGetBufSize_R_16s)(real, &real_size);
    EXPECT_EQ(complex_size, veks::has_hzb(v) ? 2080 : 1552);
    EXPECT_EQ(real_size, veks::has_hzb(v) ? 552 : 280);
    EXPECT_EQ(OF(v, veksFFTFree_C_16sc)(real), Status::wrong_context);
    OF(v, veksFFTFree_C_16sc)(complex);
    OF(v, veksFFTFree_R_16s)(real);
}

TEST_P(Fft, RefusesBadArguments) {
    const auto init = OF(v, veksFFTInitAlloc_C_16sc);
    VekFftCtx_16s* ctx = nullptr;
    EXPECT_EQ(init(nullptr, -1, VekFftNormFlag{3}, no_hint), Status::null_pointer);
    EXPECT_EQ(init(&ctx, -1, VekFftNormFlag{3}, no_hint), Status::bad_fft_order);
    EXPECT_EQ(init(&ctx, 4, VekFftNormFlag{3}, no_hint), Status::bad_fft_flag);
    EXPECT_EQ(init(&ctx, 29, none, no_hint), Status::no_memory);
    EXPECT_EQ(ctx, nullptr);
}

TEST_P(Fft, SurvivesEachFailedAllocation) {
    for (const int order : {2, 7, 11, 17}) {
        std::vector<i16> samples((1 << order) + 2);
        fail_each_allocation([&] {
            VekFftCtx_16s* ctx = nullptr;
            VEKS_TRY(OF(v, veksFFTInitAlloc_R_16s)(&ctx, order, none, no_hint));
            const Status status = OF(v, veksFFTFwd_RToCCS_16s_Sfs)(samples.data(), samples.data(), ctx, 0, nullptr);
            OF(v, veksFFTFree_R_16s)(ctx);
            return status;
        });
    }
}

// Complex values in extended precision, for the passes of px's split kernel written out.
struct Wide {
    Real re, im;
    Wide operator+(Wide b) const { return {re + b.re, im + b.im}; }
    Wide operator-(Wide b) const { return {re - b.re, im - b.im}; }
};

Wide wide(Vek32fc z) { return {z.re, z.im}; }
Vek32fc stored(Wide z) { return {static_cast<float>(z.re), static_cast<float>(z.im)}; }

// w x going forward, conj(w) x going back.
Wide twiddled(Vek32fc w, Wide x, Sign sign) {
    return sign == forward ? Wide{x.re * w.re - x.im * w.im, x.re * w.im + x.im * w.re}
                           : Wide{x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im};
}

// -i z going forward, +i z going back.
Wide turned(Wide z, Sign sign) { return sign == forward ? Wide{z.im, -z.re} : Wide{-z.im, z.re}; }

// px's split kernel as specified, on bit-reversed data: the 4-point first pass, radix-4 passes up to runs of 256, then
// radix-2 passes, each in extended precision and stored as floats. The table's rows hold the roots of k, 2k and 3k.
std::vector<Vek32fc> px_split_kernel(std::vector<Vek32fc> x, Sign sign, const veks::TabTwd_L1_32f& table) {
    const int n = x.size();
    int s = 1;
    for (; s <= 256 && 4 * s <= n; s *= 4) {
        for (int g = 0; g < n; g += 4 * s) {
            for (int j = 0; j < s; ++j) {
                const auto& row = table.rows[j * n / (4 * s)];
                Wide u[] = {wide(x[g + j]), wide(x[g + j + s]), wide(x[g + j + 2 * s]), wide(x[g + j + 3 * s])};
                if (j > 0) {
                    u[1] = twiddled(row[1], u[1], sign);
                    u[2] = twiddled(row[0], u[2], sign);
                    u[3] = twiddled(row[2], u[3], sign);
                }
                const Wide a = u[0] + u[1], b = u[2] + u[3], c = u[0] - u[1], e = turned(u[2] - u[3], sign);
                x[g + j] = stored(a + b);
                x[g + j + s] = stored(c + e);
                x[g + j + 2 * s] = stored(a - b);
                x[g + j + 3 * s] = stored(c - e);
            }
        }
    }
    for (int h = s; 2 * h <= n; h *= 2) {
        for (int g = 0; g < n; g += 2 * h) {
            for (int j = 0; j < h; ++j) {
                Wide t = wide(x[g + j + h]);
                if (j == h / 2) {
                    t = turned(t, sign);
                } else if (j > h / 2) {
                    const Vek32fc w = table.rows[(j - h / 2) * n / (2 * h)][0];
                    t = sign == forward ? Wide{t.re * w.im + t.im * w.re, t.im * w.im - t.re * w.re}
                                        : Wide{t.re * w.im - t.im * w.re, t.im * w.im + t.re * w.re};
                } else if (j > 0) {
                    t = twiddled(table.rows[j * n / (2 * h)][0], t, sign);
                }
                const Wide a = wide(x[g + j]);
                x[g + j] = stored(a + t);
                x[g + j + h] = stored(a - t);
            }
        }
    }
    return x;
}

std::vector<Vek32fc> fractions(Random& random, int count) {
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    std::vector<Vek32fc> x(count);
    for (Vek32fc& z : x) z = {uniform(random), uniform(random)};
    return x;
}

// Of every variant's kernels, only px's pass order is fixed bit for bit; a6 and w7 must agree with each other, and
// their natural-order kernels with a bit reversal and the plain kernel.
TEST(FftKernels, FollowTheirPasses) {
    Random random(7);
    for (int order = 2; order <= 12; ++order) {
        const int n = 1 << order;
        const veks::TabTwdBase_32f base(order);
        const auto x = fractions(random, n);
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << n << " points, sign " << sign);
            const bool fwd = sign == forward;
            const auto split_run = [&](Variant v, auto kernel) {
                const auto table = veks::veks_createTabTwd_L1_32f(v, order, base);
                std::vector<float> re(n), im(n);
                for (int i = 0; i < n; ++i) re[i] = x[i].re, im[i] = x[i].im;
                kernel(re.data(), im.data(), n, &table);
                std::vector<Vek32fc> y(n);
                for (int i = 0; i < n; ++i) y[i] = {re[i], im[i]};
                return y;
            };
            const auto px_table = veks::veks_createTabTwd_L1_32f(px, order, base);
            const auto expected = px_split_kernel(x, sign, px_table);
            EXPECT_TRUE(split_run(px, fwd ? px_veks_crRadix4Fwd_32f : px_veks_crRadix4Inv_32f) == expected);
            if (order % 2 == 1 && order <= 10) {  // m6 takes its radix-2 pass first
                EXPECT_FALSE(split_run(m6, fwd ? m6_veks_crRadix4Fwd_32f : m6_veks_crRadix4Inv_32f) == expected);
            }
            if (order < 3 || order > 10) continue;

            const veks::Owned<i32[]> norm_table = veks::veks_createTabBitRevNorm(order);
            std::vector<Vek32fc> reversed(n), plain[2], natural[2];
            veks::bit_reverse(x.data(), reversed.data(), n, veks::veks_createTabBitRev(order).get());
            for (const Variant v : {a6, w7}) {
                const auto table = veks::veks_createTabTwd_L1_32f(v, order, base);
#define PACKED(name) (v == a6 ? a6_##name : w7_##name)
                plain[v == w7] = reversed;
                (fwd ? PACKED(veks_cRadix4Fwd_32fc) : PACKED(veks_cRadix4Inv_32fc))(plain[v == w7].data(), n, &table,
                                                                                    nullptr, 1);
                natural[v == w7].resize(n);
                std::vector<Vek32fc> work(n);
                (fwd ? PACKED(veks_cRadix4FwdNorm_32fc) : PACKED(veks_cRadix4InvNorm_32fc))(
                    x.data(), natural[v == w7].data(), n, &table, norm_table.get(), work.data());
#undef PACKED
            }
            EXPECT_TRUE(plain[0] == plain[1]);
            EXPECT_TRUE(natural[0] == plain[0] && natural[1] == plain[1]);
        }
    }
}

IN_EVERY_VARIANT(Fft);

}  // namespace
