/*
 * Runs the window routines of every variant and compares each output element with the input times
 * a weight computed directly from the window's formula. The routines come from one shared table,
 * and check() draws random input, parameter and scale and sets the tolerance by variant and
 * length. Further tests pin down what a tolerance would hide: how halves round, how precise the
 * weights are, and where two variants agree.
 */
#include <numbers>

#include "tests/veks/routine.h"

namespace {

using namespace test;
using Window = VariantTest;

constexpr Real pi = std::numbers::pi_v<Real>;

const Routines& routines() {
    static const Routines all = {VEKS_WINDOWS(ROUTINE_ROW)};
    return all;
}

Real weight(const Routine& routine, int n, int len, Real alpha) {
    const double x = 2 * pi * n / (len - 1);
    if (routine.is("Bartlett")) return 1 - std::abs(1 - x / pi);
    if (routine.is("Hann")) return 0.5 - 0.5 * std::cos(x);
    if (routine.is("Hamming")) return 0.54 - 0.46 * std::cos(x);
    if (routine.is("Std")) alpha = -0.16;
    // This parameter makes the second weight, and by symmetry the last but one, exactly zero. At
    // length 3 the cosine is -1 and the divisor vanishes, so the shortest usable length is 4.
    if (routine.is("Opt")) alpha = -0.5 / (1 + std::cos(2 * pi / (len - 1)));
    // The parameter is given in units of 1/32768: -5243 stands for about -0.16.
    if (routine.is("Q15")) alpha /= 32768;
    return (alpha + 1) / 2 - 0.5 * std::cos(x) - alpha / 2 * std::cos(2 * x);
}

// The packed variants' single-precision recurrences drift, up to the length at which they give way.
void check(const Routine& routine, int len, Random& random) {
    const Type& type = *routine.output;
    // The parameter runs from -1 to 1 in steps of a quarter, scaled up for the routines that take
    // it in Q15.
    const Real alpha = (routine.is("Q15") ? 32768 : 1) * (static_cast<int>(random() % 9) - 4) / 4.0;
    const int sf = routine.has("sf") ? static_cast<int>(random() % 5) - 1 : 0;
    const Numbers input = operands(type, len, random);
    const Outcome outcome = routine({{}, input, sf, alpha, random()});
    ASSERT_EQ(outcome.status, Status::ok);
    // At length 1282 the drifting variants are allowed about 5e-4 of the sample, nearly 17 units
    // at full scale. From 1300 on they must meet the same 3e-7 as the others.
    const Real weight_error = routine.variant >= a6 && len < 1300 ? 1e-6 + 4e-7 * len : 3e-7;
    for (int n = 0; n < len; ++n) {
        const Number exact = input[n] * times_scale(weight(routine, n, len, alpha), sf);
        ASSERT_LE(distance(outcome.output[n], type.limited(exact)),
                  (type.floating ? 0 : 0.5) + weight_error * abs(input[n]))
            << "element " << n << " of " << len << ", alpha " << alpha << ": " << input[n] << " gave "
            << outcome.output[n];
    }
}

TEST_P(Window, EveryRoutineFollowsItsFormula) {
    routines().each(v, [&](const Routine& routine) {
        // A fatal assertion inside check() only returns from check(), so the wrapper is needed to
        // stop the loop at the first failing length.
        for (int len = routine.is("Opt") ? 4 : 3; len <= 20; ++len)
            ASSERT_NO_FATAL_FAILURE(check(routine, len, random));
        for (const int len : {80, 1025, 1026, 1282}) ASSERT_NO_FATAL_FAILURE(check(routine, len, random));
    });
}

TEST_P(Window, LongWindowsDoNotDrift) {
    // This length is past the drift allowance, so even a full-scale 16-bit sample may be off by
    // only about 0.01 beyond the rounding.
    for (const char* name : {"WinHann_16s", "WinBartlett_16s", "WinBlackmanStd_16sc_I"})
        check(routines().find(v, name), 65536, random);
}

// The weight is just below a half. px truncates the product as it is; m6 rounds it to double first.
TEST_P(Window, VariantsRoundAHalfEachInItsWay) {
    const Numbers output = routines().find(v, "WinHann_16sc_I")({{}, Numbers(5, {3, -3})}).output;
    if (v < a6) {
        EXPECT_EQ(output[1], v == px ? Number(1, -1) : Number(2, -2));
    }
    // The weight here is a half and the product 2.5, which the earlier variants take up to 3 and
    // those from a6 on to the even 2.
    EXPECT_EQ(routines().find(v, "WinBartlett_16s")({{}, Numbers(5, 5)}).output[1], Number(v < a6 ? 3 : 2));
    // Six complex pairs: a6 weighs them all in single precision, w7 the last two in extended.
    const Real sixth = routines().find(v, "WinBartlett_16sc")({{}, Numbers(13, {3, -3})}).output[5].real();
    if (v >= a6) {
        EXPECT_EQ(sixth, v == a6 ? 2 : 3);
    }
}

// a6 starts from 0.46 as a float; w7 works in doubles and rounds the weight.
TEST_P(Window, HammingsEndWeightShowsEachVariantsPrecision) {
    // An input of 1 returns the weight itself, 0.54 - 0.46. The two expected values become
    // neighbouring floats, so only an exact comparison tells them apart.
    const float end = routines().find(v, "WinHamming_32f")({{}, Numbers(3, 1)}).output[0].real();
    EXPECT_EQ(end, static_cast<float>(v == a6 ? 0.07999999165534977 : 0.07999999821186066));
}

TEST(Windows, ThePackedVariantsAgreeOnlyWhereTheirFormulasDo) {
    const auto agree = [](const char* name) {
        for (int len = 900; len < 930; ++len) {
            // Full-scale samples make small differences between weights most likely to show after
            // rounding. One differing length is enough to count as disagreement.
            const Arguments given{{}, Numbers(len, 32767), 0, 0.21};
            if (routines().find(a6, name)(given).output != routines().find(w7, name)(given).output) return false;
        }
        return true;
    };
    for (const char* name : {"WinHann_16s", "WinHamming_16sc", "WinBartlett_16s", "WinBlackman_32f"})
        EXPECT_TRUE(agree(name)) << name;
    for (const char* name : {"WinHann_32f", "WinHamming_32fc", "WinBlackman_16s", "WinBlackmanQ15_16s_ISfs"})
        EXPECT_FALSE(agree(name)) << name;
}

// Values worked out by hand for short windows, where the weights' rounding shows.
TEST_P(Window, ShortWindowsGiveTheirWorkedValues) {
    // The number of expected values is also the window's length. In the first case element 1 has
    // weight 0.42 - 0.08 = 0.34, and 32767 * 0.34 = 11140.78 rounds to 11141. In the last, a scale
    // of -2 multiplies by 4, so the centre's 40000 saturates at 32767.
    struct Case {
        const char* routine;
        Real fill, alpha;
        int sf;
        std::vector<Real> weighed;
    };
    // clang-format off
    const Case cases[] = {
        {"WinBlackmanStd_16s",         32767, 0,     0,  {0, 11141, 32767, 11141, 0}},
        {"WinBlackmanQ15_16s",         10000, -5243, 0,  {0, 3400, 10000, 3400, 0}},
        {"WinBlackmanQ15_16s",         10000, -5243, 0,  {0, 905, 4592, 9204, 9204, 4592, 905, 0}},
        {"WinBlackmanOpt_16s",         10000, 0,     0,  {0, 0, 7725, 7725, 0, 0}},
        {"WinBlackmanOpt_16s",         10000, 0,     0,  {0, 0, 3185, 8925, 8925, 3185, 0, 0}},
        {"WinBlackmanQ15_16s_ISfs",    1000,  -5243, 1,  {0, 170, 500, 170, 0}},
        {"WinBlackmanQ15_16s_ISfs",    10000, -5243, -2, {0, 13600, 32767, 13600, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const int len = static_cast<int>(c.weighed.size());
        const Outcome outcome = routines().find(v, c.routine)({{}, Numbers(len, c.fill), c.sf, c.alpha});
        ASSERT_EQ(outcome.status, Status::ok) << c.routine;
        for (int n = 0; n < len; ++n)
            EXPECT_EQ(outcome.output[n], Number(c.weighed[n])) << c.routine << " of " << len << ", element " << n;
    }
}

TEST_P(Window, RefusesBadArguments) {
    check_refusals(routines(), v, [](const Routine& routine) { return routine.is("Opt"); });
    routines().each(v, [](const Routine& routine) {
        // Each length is one below the shortest that the formula test accepts.
        EXPECT_EQ(routine({{}, Numbers(routine.is("Opt") ? 3 : 2)}).status, Status::bad_size);
    });
}

IN_EVERY_VARIANT(Window);

}  // namespace
