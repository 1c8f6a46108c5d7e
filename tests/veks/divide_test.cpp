#include <numeric>

#include "tests/veks/routine.h"

namespace {

using namespace test;
using Divide = VariantTest;

const Routines& routines() {
    static const Routines all = {VEKS_INTEGER_DIVISION(ROUTINE_ROW) VEKS_FLOATING_DIVISION(ROUTINE_ROW)};
    return all;
}

Number by_zero(const Routine& routine, Number dividend) {
    const Type& type = *routine.output;
    if (type.complex) return type.floating ? Number(NAN, NAN) : 0;
    if (!type.floating) return type.limited(dividend * 0x1p40L);
    return routine.variant == w7 && type.digits == DBL_MANT_DIG ? NAN : dividend.real() * INFINITY;
}

Expected oracle(const Routine& routine, Number divisor, Number dividend, const Arguments& given) {
    const Type& type = *routine.output;
    if (routine.is("Rev")) std::swap(divisor, dividend);
    if (divisor == Number{})
        return {by_zero(routine, dividend), 0,
                routine.operation == "DivC" ? Status::division_by_zero : Status::zero_divisor};
    const Number exact =
        each_part(dividend * conj(divisor) / norm(divisor), [&](Real x) { return times_scale(x, given.sf); });
    if (type.floating) return {exact, 4 * type.epsilon() * abs(exact)};
    if (routine.variant == w7 && routine.is("_32s")) return {type.rounded(static_cast<double>(exact.real()))};
    const bool through_a_reciprocal = routine.has("val") && !type.complex;
    return through_a_reciprocal ? Expected{type.limited(exact), 0.54} : Expected{type.rounded(exact)};
}

TEST_P(Divide, EveryRoutineGivesTheQuotient) { sweep(routines(), v, oracle); }

// Those of a constant divisor are never given a zero one, and DivCRev_32f's constant comes by its address.
TEST_P(Divide, EveryKernelGivesTheQuotient) {
    static const Routines kernels = {VEKS_INTEGER_DIVISION_KERNELS(KERNEL_ROW)
                                         VEKS_FLOATING_DIVISION_KERNELS(KERNEL_ROW)};
    Random random(1);
    kernels.each(v, [&](const Routine& kernel) {
        if (kernel.operation == "Div" || kernel.is("DivCRev_16u")) sweep(kernel, oracle, random, scale_factors(kernel));
    });
}

// clang-format off
TEST_P(Divide, WorkedExamples) {
    check_examples(routines(), v, {
        {"DivC_16s_ISfs", 2,             5,               0,   {2}},
        {"DivC_16s_ISfs", 2,             -3,              0,   {-2}},
        {"DivC_16s_ISfs", -1,            -32768,          0,   {32767}},
        {"DivC_8u_Sfs",   128,           64,              0,   {1, 1, 1, 0}},
        {"DivCRev_16u",   16385,         32769,           0,   {0, 0, 0, 1}},
        {"DivCRev_16u",   65535,         2,               0,   {32768}},
        {"Div_16sc_Sfs",  {1, 1},        {4, 2},          0,   {{3, -1}}},
        {"Div_32s_Sfs",   INT_MAX,       1,               -61, {1073741825, 1073741825, 1073741825, 1073741824}},
        {"Div_32f",       -0.0,          -3,              0,   {-INFINITY}},
        {"Div_32f",       INFINITY,      3,               0,   {0}},
        {"Div_32f",       NAN,           3,               0,   {INFINITY, INFINITY, NAN, NAN}},
        {"Div_32f",       0x1p-140,      0x1p-130,        0,   {1024}},
        {"DivC_32f",      3,             5,               0,   {5 * (1 / 3.0f)}},
        {"DivC_32fc",     0x1p-100,      {1, 2},          0,   {{0x1p100, 0x1p101}}},
        {"Div_64fc",      {0, 0x1p600},  {0x1p601, 0},    0,   {{0, -2}}},
    });
}
// clang-format on

// Every dividend, against each variant's recipe: its reciprocal's precision, and whether a bias is added to round.
TEST_P(Divide, AConstantDividesInTheVariantsOwnPrecision) {
    const auto recipe = [](Variant variant, int val, int x) {
        if (variant == a6) return std::rint(1.0f / val * x + 32768.5f - 32768.5);
        return variant == w7 ? double{std::rint(1.0f / val * x)} : std::rint(1.0 * x / val);
    };
    std::vector<i16> dividends(1 << 16), quotients(dividends.size());
    std::iota(dividends.begin(), dividends.end(), 0);
    int inexact = 0;
    for (const int val : {3, 257, -1001, 21845}) {
        OF(v, veksDivC_16s_Sfs)(dividends.data(), val, quotients.data(), dividends.size(), 0);
        for (std::size_t i = 0; i < dividends.size(); ++i) {
            ASSERT_EQ(quotients[i], recipe(v, val, dividends[i])) << dividends[i] << " / " << val;
            inexact += quotients[i] != recipe(px, val, dividends[i]);
        }
    }
    EXPECT_EQ(inexact > 0, v == a6);
}

// The x87 variants compare a divisor with zero as the x87 does, which finds a NaN equal to zero, and then choose the
// result by the dividend's sign alone; the packed ones divide by +0, as IEEE 754 does.
TEST_P(Divide, X87VariantsTakeANanDivisorForAZero) {
    constexpr float nan = NAN, infinity = INFINITY;
    const bool x87 = v < a6;
    const std::pair<float, float> cases[] = {{nan, 1}, {nan, -1}, {nan, 0}, {0, nan}, {-0.0f, 2}, {0, -3}, {4, 2}};
    for (const auto& [divisor, dividend] : cases) {
        const bool zero = x87 ? !(divisor < 0 || divisor > 0) : divisor == 0;
        const float by_zero = x87 ? (dividend > 0 ? infinity : dividend == 0 ? nan : -infinity) : dividend / 0.0f;
        const float expected = zero ? by_zero : dividend / divisor;
        float quotient = 7;
        EXPECT_EQ(OF(v, veksDiv_32f)(&divisor, &dividend, &quotient, 1), zero ? Status::zero_divisor : Status::ok)
            << dividend << " / " << divisor;
        EXPECT_TRUE(quotient == expected || (std::isnan(quotient) && std::isnan(expected)))
            << dividend << " / " << divisor << " gave " << quotient << ", not " << expected;
    }

    const Vek32fc nan_part{nan, 1}, one{1, 1};
    Vek32fc complex_quotient{};
    EXPECT_EQ(OF(v, veksDiv_32fc)(&nan_part, &one, &complex_quotient, 1), x87 ? Status::zero_divisor : Status::ok);
    EXPECT_TRUE(std::isnan(complex_quotient.re) && std::isnan(complex_quotient.im));

    const float samples[] = {2, -2, 0};
    float reversed[3];
    EXPECT_EQ(OF(v, veksDivCRev_32f)(samples, nan, reversed, 3), Status::zero_divisor);  // the element 0
    if (x87) {
        EXPECT_EQ(reversed[0], 0);
        EXPECT_FALSE(std::signbit(reversed[0]));
        EXPECT_TRUE(std::signbit(reversed[1]));
        EXPECT_TRUE(std::isnan(reversed[2]));
    }
}

// A constant that compares equal to zero, a NaN among them, is refused in every variant, and nothing is written.
TEST_P(Divide, NanConstantsAreRefusedAsZeros) {
    constexpr float nan = NAN;
    const float real[] = {1, 2};
    float real_dst[] = {5, 5};
    double in_place[] = {5, 5};
    for (const float val : {0.0f, -0.0f, nan, -nan}) {
        EXPECT_EQ(OF(v, veksDivC_32f)(real, val, real_dst, 2), Status::division_by_zero) << val;
        EXPECT_EQ(OF(v, veksDivC_64f_I)(val, in_place, 2), Status::division_by_zero) << val;
    }
    EXPECT_EQ(real_dst[0], 5);
    EXPECT_EQ(in_place[0], 5);
    const Vek64fc complex[] = {{1, 2}};
    Vek64fc complex_dst[] = {{5, 5}};
    for (const Vek64fc val : {Vek64fc{0, 0}, Vek64fc{NAN, 1}, Vek64fc{1, NAN}}) {
        EXPECT_EQ(OF(v, veksDivC_64fc)(complex, val, complex_dst, 1), Status::division_by_zero);
    }
    EXPECT_EQ(complex_dst[0].re, 5);
}

// A complex constant is inverted once: the x87 variants negate its imaginary part, the packed ones subtract it from
// zero, so that a zero one becomes -0 in the first and +0 in the second, and shows in the sign of a zero product.
TEST_P(Divide, TheReciprocalOfAComplexConstantNegatesItsImaginaryPartAsTheVariantDoes) {
    const Vek32fc src[] = {{-0.0f, 1}};
    const float inverse_im = v < a6 ? -0.0f : 0.0f;
    Vek32fc quotient{};
    ASSERT_EQ(OF(v, veksDivC_32fc)(src, {2, 0}, &quotient, 1), Status::ok);
    EXPECT_EQ(std::signbit(quotient.re), std::signbit(-0.0f * 0.5f - 1 * inverse_im));
    EXPECT_EQ(quotient.im, 0.5f);
}

TEST_P(Divide, AHugeElementLeavesItsNeighbourAlone) {
    EXPECT_EQ(routines().find(v, "Div_64fc")({{INFINITY, 2}, {1, 6}}).output[1], Number(3));
}

TEST_P(Divide, RefusesBadArguments) { check_refusals(routines(), v); }

IN_EVERY_VARIANT(Divide);

}  // namespace
