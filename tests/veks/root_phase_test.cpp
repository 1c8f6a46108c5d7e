// Absolute value, square root and phase.
#include <numbers>

#include "tests/veks/routine.h"

namespace {

using namespace test;
using RootAndPhase = VariantTest;

const Routines& routines() {
    static const Routines all = {VEKS_ABS(ROUTINE_ROW) VEKS_SQUARE_ROOTS(ROUTINE_ROW) VEKS_PHASES(ROUTINE_ROW)};
    return all;
}

// The expected root with its tolerance. A negative real gives NaN, or 0 in whole numbers, along
// with the warning; -0 and NaN are not below zero and go on to the square root.
Expected root(const Type& type, Number z, int sf) {
    if (!type.complex && z.real() < 0) return {type.floating ? NAN : 0, 0, Status::negative_root};
    // Adding zero turns an imaginary part of -0 into +0. Without it the root of (-4, -0) would be
    // (0, -2), on the other side of the cut from (0, 2).
    const Number principal = type.complex ? sqrt(z + Number(0, 0)) : std::sqrt(z.real());
    const Number exact = each_part(principal, [=](Real x) { return times_scale(x, sf); });
    // The tolerance is relative to the size of the whole root, so a small part beside a large one
    // may be further off in its own terms.
    if (type.floating) return {exact, (type.complex ? 3 : 0.501) * type.epsilon() * abs(exact)};
    if (type.digits < 32) return {type.rounded(exact)};
    // Wide types get half a unit for rounding, plus the error of the long-double root itself,
    // which grows with the result.
    return {type.limited(exact), 0.5 + LDBL_EPSILON * abs(type.limited(exact))};
}

// arg gives pi for (-0, 0), so zero is taken out first; the comparison holds for either sign of
// zero.
Expected phase(const Type& type, Number z, int sf) {
    const Real angle = z == Number{} ? 0 : arg(z);
    if (type.floating) return {angle, (type.digits == FLT_MANT_DIG ? 4 : 100) * type.epsilon() * std::abs(angle)};
    const Real coarse_error = 0.072;
    // Half a unit is for rounding and the rest for the angle's own error, which may be larger at
    // scale factor 0.
    return {type.limited(times_scale(angle, sf)), 0.5 + (sf == 0 ? coarse_error : 0.02)};
}

// Abs is limited because the lowest whole number has no positive counterpart: -32768 gives 32767.
// A phase routine with a parameter named re takes its parts from two vectors, real parts first, so
// they are joined here.
Expected oracle(const Routine& routine, Number first, Number second, const Arguments& given) {
    if (routine.operation == "Abs") return {routine.output->limited(std::abs(second.real()))};
    if (routine.operation == "Sqrt") return root(*routine.output, second, given.sf);
    return phase(*routine.output, routine.has("re") ? Number(first.real(), second.real()) : second, given.sf);
}

TEST_P(RootAndPhase, EveryRoutineFollowsItsFunction) { sweep(routines(), v, oracle); }

TEST_P(RootAndPhase, EveryKernelFollowsItsFunction) {
    static const Routines kernels = {VEKS_ABS_KERNELS(KERNEL_ROW) VEKS_SQUARE_ROOT_KERNELS(KERNEL_ROW)};
    sweep(kernels, v, oracle);
}

// In whole numbers: r is the rounded root of x 4^-sf if that lies between (r - 1/2)^2 and (r + 1/2)^2.
TEST_P(RootAndPhase, EverySixteenBitRootIsExactlyRounded) {
    std::vector<u16> inputs(1 << 16), roots(inputs.size());
    for (std::size_t x = 0; x < inputs.size(); ++x) inputs[x] = x;
    // The range ends where nothing is left to round: at -16 the root of 1 is already 65536 and
    // saturates, and at 9 the root of 65535 is just under a half and gives 0.
    for (int sf = -16; sf <= 9; ++sf) {
        OF(v, veksSqrt_16u_Sfs)(inputs.data(), roots.data(), inputs.size(), sf);
        for (const u16 x : inputs) {
            // Both sides of the inequality are multiplied by 4 and by whatever power of 4 clears
            // the fractions. Adding odd makes a bound strict, so that a tie goes to the even root.
            // For 9 at sf 1 the target is 36: r = 2 passes as 36 <= 36, while r = 1 fails as 37 <=
            // 36.
            const i64 r = roots[x], target = i64{x} << (2 + 2 * std::max(-sf, 0)), odd = r & 1;
            const auto square = [=](i64 twice) { return twice * twice << 2 * std::max(sf, 0); };
            // A zero has no lower bound to meet, and 65535 no upper one, since it also stands for
            // each larger root.
            if ((r == 0 || square(2 * r - 1) + odd <= target) && (r == 65535 || target + odd <= square(2 * r + 1)))
                continue;
            FAIL() << x << " at sf " << sf << " gave " << r;
        }
    }
}

// Every pair of parts from a grid that holds the extremes, at every scale factor that leaves some part unsaturated
// and not zero, against the long-double root: no part of a 16-bit root lies near enough to a half for that to fail.
TEST_P(RootAndPhase, ComplexRootsAreExactlyRounded) {
    std::vector<Vek16sc> inputs;
    for (int re = -32768; re < 32768; re += 521) {
        for (int im = -32768; im < 32768; im += 523) inputs.push_back({i16(re), i16(im)});
    }
    // Neither grid step lands on zero, so points on the two axes are added by hand.
    for (const i16 part : {-32768, -2, -1, 0, 1, 2, 9, 32767}) inputs.push_back({part, 0}), inputs.push_back({0, part});
    std::vector<Vek16sc> roots(inputs.size());
    for (int sf = -24; sf <= 9; ++sf) {
        OF(v, veksSqrt_16sc_Sfs)(inputs.data(), roots.data(), inputs.size(), sf);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Number expected = root(type_of<Vek16sc>, number(inputs[i]), sf).value;
            ASSERT_EQ(number(roots[i]), expected) << number(inputs[i]) << " at sf " << sf;
        }
    }
}

// Unsigned 128-bit numbers, for the oracle of 64-bit roots: the 32-bit build has no such type.
struct Wide {
    // The defaulted comparison goes by order of declaration, so high must stay ahead of low.
    u64 high, low;

    auto operator<=>(const Wide&) const = default;
    // An unsigned sum that wraps comes out below its operand, and that is the carry.
    Wide operator+(u64 x) const { return {high + (low + x < low), low + x}; }
};

Wide shifted(u64 x, int shift) {
    // Without this case a shift of 0 would shift x right by 64, which is undefined.
    if (shift == 0) return {0, x};
    return shift < 64 ? Wide{x >> (64 - shift), x << shift} : Wide{x << (shift - 64), 0};
}

Wide squared(u64 x) {
    const u64 low = x & 0xFFFF'FFFF, high = x >> 32, cross = low * high;  // x^2 = high^2 2^64 + 2 cross 2^32 + low^2
    // The cross term is cross * 2^33, so it straddles the two halves: its top 33 bits go to high
    // here and the rest is added below with a carry. For x = 2^32 + 1, cross is 1 and the result
    // is {1, 2^33 + 1}.
    Wide result{high * high + (cross >> 31), low * low};
    result = result + (cross << 33);
    return result;
}

// In whole numbers: r is the root of x 4^-sf rounded, ties to even, if (2r - 1)^2 <= 4 x 4^-sf <= (2r + 1)^2.
TEST_P(RootAndPhase, SixtyFourBitRootsAreExactlyRounded) {
    std::vector<i64> inputs = {
        0, 1, 2, 3, 4, 1'000'000'000'000'000'000, (i64{1} << 62) - 1, i64{1} << 62, (i64{1} << 62) + 1, INT64_MAX};
    for (int i = 0; i < 4000; ++i) {
        // The second shift spreads the inputs over all magnitudes; the first keeps them from being
        // negative.
        const i64 x = random() >> 1 >> random() % 62;
        const i64 near_square = (x >> 32) * (x >> 32);
        // Squares and their neighbours put roots next to a whole number. When x is below 2^32 the
        // square is 0, and the one less is -1, which is how negative inputs get in.
        inputs.insert(inputs.end(), {x, near_square, near_square - 1, near_square + 1});
    }
    std::vector<i64> roots(inputs.size());
    for (int sf = -31; sf <= 33; ++sf) {
        OF(v, veksSqrt_64s_Sfs)(inputs.data(), roots.data(), inputs.size(), sf);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i] < 0) {
                ASSERT_EQ(roots[i], 0);
                continue;
            }
            const u64 r = roots[i], odd = r & 1;
            // A negative sf scales the input up and a positive one scales the odd number in
            // square, so neither side is ever divided. At -31 the shift is 64, which needs the
            // second half of Wide.
            const Wide four_x = shifted(inputs[i], sf < 0 ? 2 - 2 * sf : 2);
            const auto square = [=](u64 twice) { return squared(twice << std::max(sf, 0)); };
            const bool saturated = roots[i] == INT64_MAX && four_x >= square(2 * r - 1);
            const bool below = r == 0 || square(2 * r - 1) + odd <= four_x;
            if (saturated || (below && four_x + odd <= square(2 * r + 1))) continue;
            FAIL() << inputs[i] << " at sf " << sf << " gave " << roots[i];
        }
    }
}

// clang-format off
TEST_P(RootAndPhase, WorkedExamples) {
    constexpr Real pi = std::numbers::pi_v<float>;
    // A row holds the routine, the first and second operands, the scale factor and the results,
    // either one for all variants or a list picked by variant. The root of 25 at 1 is 2.5, a tie
    // that goes to 2. At 32 the root of 2^62 is exactly a half and gives 0, and one more in the
    // input gives 1.
    check_examples(routines(), v, {
        {"Abs_32s",        0, INT_MIN,          0,   {INT_MAX}},
        {"Sqrt_16s_ISfs",  0, 25,               1,   {2}},
        {"Sqrt_16s_ISfs",  0, 16382,            -8,  {32766}},
        // Roots that lie closest to a half, which single precision rounds the wrong way.
        {"Sqrt_16s_ISfs",  0, 20727,            -4,  {2303}},
        {"Sqrt_16s_ISfs",  0, 25590,            -4,  {2559}},
        {"Sqrt_16s_ISfs",  0, 30965,            -4,  {2815}},
        {"Sqrt_16s_ISfs",  0, 9213,             -5,  {3071}},
        {"Sqrt_16s_ISfs",  0, 16380,            -5,  {4095}},
        {"Sqrt_16s_ISfs",  0, 17116,            -5,  {4187}},
        {"Sqrt_16s_ISfs",  0, 25595,            -5,  {5119}},
        {"Sqrt_16s_ISfs",  0, 25615,            -5,  {5121}},
        {"Sqrt_16s_ISfs",  0, 26513,            -5,  {5211}},
        {"Sqrt_16s_ISfs",  0, 1783,             -9,  {21619}},
        {"Sqrt_16s_ISfs",  0, 2321,             -9,  {24667}},
        {"Sqrt_16s_ISfs",  0, 4018,             -9,  {32455}},
        {"Sqrt_16sc_Sfs",  0, {-32768, -32768}, 0,   {{82, -199}}},
        {"Sqrt_64s_Sfs",   0, 0x1p62L,          32,  {0}},
        {"Sqrt_64s_Sfs",   0, 0x1p62L + 1,      32,  {1}},
        {"Sqrt_64s_Sfs",   0, 0x1p62L - 1,      -32, {0x1p63L - 1}},
        {"Sqrt_64s_Sfs",   0, 0x1p63L - 1,      0,   {3037000500}},
        {"Sqrt_64s_Sfs",   0, 0x1p63L - 1,      -1,  {6074001000}},
        {"Sqrt_64s_Sfs",   0, 0x1p63L - 1,      32,  {1}},
        {"Sqrt_64s_Sfs",   0, 1,                -63, {0x1p63L - 1}},
        {"Sqrt_64s_Sfs",   0, 1e18,             1,   {500000000}},
        {"Sqrt_16sc_Sfs",  0, {9, 0},           1,   {{2, 0}}},
        {"Sqrt_16sc_Sfs",  0, {-32768, -1},     -8,  {{1, -32768}}},
        {"Sqrt_16sc_Sfs",  0, {20707, 1},       -23, {{32767, 29148}}},  // 29147.5001: no cancellation
        {"Sqrt_32f",       0, NAN,              0,   {NAN}},
        {"Sqrt_64f",       0, -0.0,             0,   {0}},
        {"Sqrt_64fc",      0, {NAN, 4},         0,   {{NAN, NAN}}},
        {"Sqrt_32fc",      0, -0x1p120,         0,   {{0, 0x1p60}}},
        {"Phase_16sc_Sfs", 0, {-1000, 0},       -12, {12868}},
        {"Phase_16sc_Sfs", 0, {1000, 1000},     -12, {3217}},
        {"Phase_16sc_Sfs", 0, {0, 1000},        -12, {6434}},
        {"Phase_16sc_Sfs", 0, {0, -1000},       -12, {-6434}},
        {"Phase_16sc_Sfs", 0, {100, 48},        0,   {1}},
        {"Phase_16sc_Sfs", 0, {-100, 1},        2,   {1}},
        {"Phase_32fc",     0, {-0.0, 0},        0,   {pi, pi, 0, 0}},
        {"Phase_32fc",     0, {0x1p-140, 0},    0,   {0}},
        {"Phase_32fc",     0, {-INFINITY, -3},  0,   {-pi}},
    });
}
// clang-format on

TEST_P(RootAndPhase, PackedVariantsUseTheExactAngleInTheirTail) {
    // The exact angle of (100, 48) is about 0.4475, which rounds to 0, but the coarse one gives 1.
    // From a6 on, four elements go through the packed code and the fifth is left to the tail.
    const Outcome outcome = routines().find(v, "Phase_16sc_Sfs")({{}, Numbers(5, {100, 48})});
    EXPECT_EQ(outcome.output, (Numbers{1, 1, 1, 1, Real(v < a6)}));
}

// The half turn that the float tail subtracts from is a float too.
TEST_P(RootAndPhase, PackedVariantsFoldTheirTailAboutASinglePrecisionPi) {
    // im is less than half a float step at pi, so taking it from the float pi rounds back to that
    // pi, while taking it from the wider pi lands one float lower.
    constexpr float im = 0x1.8p-24f;
    const Real half_turn = v < a6 ? std::numbers::pi : std::numbers::pi_v<float>;
    EXPECT_EQ(routines().find(v, "Phase_32fc")({{}, {{-1, im}}}).output[0].real(), float(half_turn - im));
}

TEST_P(RootAndPhase, OnlyTheGenericComplexRootKeepsMoreThan24Bits) {
    const Numbers z = operands(type_of<Vek32fc>, 200, random);
    // The same operands go to both variants, and the roots are compared for equality without a
    // tolerance.
    const auto roots = [&](Variant variant) { return routines().find(variant, "Sqrt_32fc")({{}, z}).output; };
    EXPECT_EQ(roots(v) == roots(w7), v != px);
}

TEST_P(RootAndPhase, OnlyTheGenericAbsQuietsASignallingNan) {
    // The sign bit is set as well, so the test sees it cleared in each variant, while px also sets
    // the quiet bit.
    u32 bits = 0xFF800001;
    OF(v, veksAbs_32f_I)(reinterpret_cast<float*>(&bits), 1);
    EXPECT_EQ(bits, v == px ? 0x7FC00001 : 0x7F800001);
}

// The root of -0 is a zero in every variant; the packed kernels go by the sign bit for their warning, and so warn of
// -0 as of a negative element. The generic out-of-place float form and a6's doubles drop the zero's sign.
TEST_P(RootAndPhase, NegativeZeroHasARootByEachVariantsRule) {
    const bool packed_single = v >= a6, packed_double = v == w7;
    const float single = -0.0f;
    // Starting the result at 1 shows up a root that was not written.
    float single_root = 1, in_place = -0.0f;
    EXPECT_EQ(OF(v, veksSqrt_32f)(&single, &single_root, 1), packed_single ? Status::negative_root : Status::ok);
    EXPECT_EQ(OF(v, veksSqrt_32f_I)(&in_place, 1), packed_single ? Status::negative_root : Status::ok);
    EXPECT_EQ(single_root, 0);
    // The comparison with 0 above holds for -0 too, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(single_root), v != px);
    EXPECT_TRUE(std::signbit(in_place));
    const double twice = -0.0;
    double double_root = 1;
    EXPECT_EQ(OF(v, veksSqrt_64f)(&twice, &double_root, 1), packed_double ? Status::negative_root : Status::ok);
    EXPECT_EQ(double_root, 0);
    EXPECT_EQ(std::signbit(double_root), v != a6);
}

TEST_P(RootAndPhase, RefusesBadArguments) { check_refusals(routines(), v); }

IN_EVERY_VARIANT(RootAndPhase);

}  // namespace
