/*
 * Checks the routines that add, subtract and multiply arrays, in each processor variant, against a
 * reference that works out one element at a time. The shared sweep feeds operands and scale
 * factors to a table of routines and compares their output with what oracle returns, which in turn
 * takes the bare sum, difference or product from computed_in. Kernels are swept apart from the
 * public routines, each with scale factors of its own class. Tables of worked examples pin the
 * results where variants differ or a limit is reached. Some tests change the floating-point
 * control words, and put them back before they end.
 */
#include "modem/veks/arith/kernels.h"
#include "tests/veks/routine.h"

namespace {

using namespace test;
using AddMultiply = VariantTest;

// The table is built on the first call and shared by the tests after that, so nothing may alter
// it.
const Routines& routines() {
    static const Routines all = {VEKS_INTEGER_ARITHMETIC(ROUTINE_ROW) VEKS_FLOATING_ARITHMETIC(ROUTINE_ROW)};
    return all;
}

template <class Precision>
Number computed_in(const Routine& routine, Number first, Number second) {
    // Each operand is brought to Precision before the arithmetic, so Precision decides where
    // rounding happens: once per operation for float and double, hardly at all for Real. In the
    // constant forms the first operand is the constant.
    const Precision a = first.real(), b = first.imag(), c = second.real(), d = second.imag();
    if (routine.is("Add")) return {a + c, b + d};
    // Rev has to be tested before Sub, since a name such as SubCRev_8u_Sfs holds both. It takes
    // the data from the constant: 0 and 9 give -9, where the Sub rule would give 9.
    if (routine.is("Rev")) return {a - c, b - d};
    if (routine.is("Sub")) return {c - a, d - b};
    return routine.output->complex ? Number(a * c - b * d, a * d + b * c) : a * c;
}

Expected oracle(const Routine& routine, Number first, Number second, const Arguments& given) {
    const Type& type = *routine.output;
    const auto scale = [&](Number z) { return each_part(z, [&](Real x) { return times_scale(x, given.sf); }); };
    Number exact = computed_in<Real>(routine, first, second);
    if (type.floating) {
        const bool single = type.digits == FLT_MANT_DIG;
        // Below a6 for single precision, and below w7 for double, the result is computed in Real
        // and rounded once at the end. Later variants round after each operation. For (1 + 2^-23,
        // 1) times (1 - 2^-23, 1) the first way keeps a real part of -2^-46, while in float the
        // product rounds to 1 and the real part is 0.
        if (routine.variant < (single ? a6 : w7)) return {type.rounded(exact)};
        return {single ? computed_in<float>(routine, first, second) : computed_in<double>(routine, first, second)};
    }
    // Float data with integer output is held only to a tolerance, because variants round halves
    // differently: 2.5 may become 3 or 2. The small term on top of 0.5 leaves room for
    // single-precision error, about 0.004 for 16-bit samples.
    if (routine.first->floating) return {type.limited(scale(exact)), 0.5 + type.highest * FLT_EPSILON};
    // w7 rounds the product of two 32-bit arrays to a double before scaling. 2147483535 *
    // 817184043 is 1596062.5 * 2^40 + 5; doubles of that size lie 256 apart, so the 5 is lost and
    // scaling by 40 leaves an exact half, which goes to the even 1596062 instead of 1596063. The
    // constant form does not match this name and keeps the exact product.
    if (routine.variant == w7 && routine.is("Mul_32s_")) exact = static_cast<double>(exact.real());
    return {type.rounded(scale(exact))};
}

TEST_P(AddMultiply, EveryRoutineFollowsTheRule) { sweep(routines(), v, oracle); }

TEST(AddMultiplyKernels, EachFollowsTheRuleInItsClassOfScaleFactor) {
    const Routines kernels = {VEKS_INTEGER_KERNELS(KERNEL_ROW) VEKS_FLOATING_KERNELS(KERNEL_ROW)};
    Random random(1);
    for (const Variant v : variants) {
        kernels.each(v, [&](const Routine& kernel) {
            const auto in_class = [&](const char* plain, const char* overflowing) {
                return kernel.is(plain) || kernel.is(overflowing);
            };
            // A kernel gets only factors of its own class, as it need not cope with others. At -40
            // a result of 1 already becomes 2^40, beyond 32 bits, so whatever is not zero ends at
            // a limit.
            std::vector<int> factors(6, in_class("_1Sfs", "_1OvfSfs") ? 1 : in_class("_Bound", "BoundOvf") ? -40 : 0);
            if (in_class("_PosSfs", "_PosOvfSfs")) factors = {2, 3, 7, 8, 15, 16};
            if (in_class("_NegSfs", "_NegOvfSfs")) factors = {-1, -2, -3, -6, -7, -15};
            // These kernels take the whole range of factors, so this overrides the choice above.
            // 62 is the last factor that leaves anything of the largest product: INT_MIN squared
            // is 2^62, which scales to 1.
            if (kernel.is("Mul_32s_Sfs") || kernel.is("Mul_32s_I_Sfs")) factors = {-31, -1, 1, 22, 40, 62};
            sweep(kernel, oracle, random, factors);
        });
    }
}

TEST(AddMultiplyKernels, StreamedOutputsAreTheSame) {
    constexpr int streamed_bytes = 600'000;
    Random random(1);
    for (const char* name : {"Add_32s_Sfs", "Mul_16sc_ISfs", "Sub_64f"}) {
        const Routine& routine = routines().find(w7, name);
        // One element more than fills 600,000 bytes: 150,001 elements of four bytes, or 75,001
        // doubles.
        const int len = streamed_bytes / routine.output->size + 1;
        check_elements(routine,
                       {operands(*routine.first, len, random), operands(*routine.second, len, random), 0, 0, 0x181818},
                       oracle);
    }
}

// A mixed routine may write its result over its second source: none has an in-place kernel, and each element is read
// before its place is written.
TEST_P(AddMultiply, MixedRoutinesMayWriteOverTheirSecondSource) {
    constexpr int len = 1000;
    // The second source comes by value, so that it can be overwritten. The call with a separate
    // destination must come first, since the next one destroys its own input. A failed ASSERT
    // leaves only this lambda, and the routines after it are still tried.
    const auto expect_the_same = [&](const char* name, auto routine, const auto& first, auto second, auto... sf) {
        auto expected = second;
        ASSERT_EQ(routine(first.data(), second.data(), expected.data(), len, sf...), Status::ok) << name;
        ASSERT_EQ(routine(first.data(), second.data(), second.data(), len, sf...), Status::ok) << name;
        EXPECT_EQ(second, expected) << name;
    };
    expect_the_same("Add_16u", OF(v, veksAdd_16u), noise<u16>(random, len, 32767), noise<u16>(random, len, 32767));
    expect_the_same("Add_32u", OF(v, veksAdd_32u), noise<u32>(random, len, i64{1} << 31),
                    noise<u32>(random, len, i64{1} << 31));
    for (const VekScaleFactor sf : {0, 1, 6, -3}) {
        expect_the_same("Mul_16u16s", OF(v, veksMul_16u16s_Sfs), noise<u16>(random, len, 32767),
                        noise<i16>(random, len, 32767), sf);
    }
}

// clang-format off
TEST_P(AddMultiply, WorkedExamples) {
    constexpr Real least = INT_MIN;
    // Where four results are given they belong to the variants in order, a6 and w7 last; a single
    // one holds for all. Limits apply after scaling, not before: (0, -32768) times (1, 1) has a
    // real part of 32768, too big for 16 bits, yet factor 1 brings it to 16384. Squaring (least,
    // least) gives an imaginary part of 2^63, one more than a signed 64-bit integer holds; factor
    // 63 makes it 1, and 64 makes it a half, which rounds to 0.
    check_examples(routines(), v, {
        {"Sub_16s_Sfs",      1,                10,               1,  {4}},
        {"Sub_16s_Sfs",      -32768,           32767,            1,  {32767}},
        {"SubCRev_8u_Sfs",   0,                9,                -9, {0}},
        {"Mul_16sc_Sfs",     {-32768, -32768}, {-32768, -32768}, 0,  {{0, 32767}}},
        {"MulC_16sc_ISfs",   {-32768, -32768}, {-32768, -32768}, 31, {{0, 1}}},
        {"Mul_32sc_Sfs",     {least, least},   {least, least},   63, {{0, 1}}},
        {"Mul_32sc_Sfs",     {least, least},   {least, least},   64, {0}},
        {"Mul_32s_Sfs",      2147483535,       817184043,        40, {1596063, 1596063, 1596063, 1596062}},
        {"Mul_32s_ISfs",     2147483535,       817184043,        40, {1596063, 1596063, 1596063, 1596062}},
        {"MulC_32s_Sfs",     2147483535,       817184043,        40, {1596063}},
        {"MulC_32s_Sfs",     1,                8192,             14, {0}},  // halves to even: the hum filter's use
        {"MulC_32s_Sfs",     1,                24576,            14, {2}},
        {"MulC_32s_Sfs",     1,                40960,            14, {2}},
        {"MulC_32s_Sfs",     1,                -24576,           14, {-2}},
        {"MulC_32s_ISfs",    2147483535,       817184043,        40, {1596063}},
        {"Mul_32s32sc_Sfs",  2147483535,       {817184043, -817184043}, 40, {{1596063, -1596063}}},
        {"MulC_16sc_ISfs",   {-32768, -32768}, {1, 2},           -1, {{32767, -32768}}},
        {"MulC_16sc_ISfs",   {0, -32768},      {1, 1},           1,  {{16384, -16384}}},
        {"MulC_32fc",        {1, 0},           {1, INFINITY},    0,  {{NAN, INFINITY}}},
        {"Mul_32fc",         {1 + 0x1p-23, 1}, {1 - 0x1p-23, 1}, 0,  {{-0x1p-46, 2}, {-0x1p-46, 2}, {0, 2}, {0, 2}}},
        {"MulC_32f16s_Sfs",  1,                2.5,              0,  {3, 3, 2, 2}},
        {"MulC_32f16s_Sfs",  1,                NAN,              0,  {-32768, -32768, 32767, 32767}},
        {"MulC_Low_32f16s",  1,                1e20,             0,  {32767}},
        {"MulC_64f",         -0.0,             INFINITY,         0,  {0}},
        {"MulC_32f",         NAN,              1,                0,  {NAN}},
        {"AddC_64f_I",       NAN,              1,                0,  {1}},
        {"Sub_32f",          INFINITY,         INFINITY,         0,  {NAN}},
    });
}
// clang-format on

// A real float constant that compares equal to zero or unordered with it adds or subtracts nothing: the data, its
// NaNs and negative zeros included, stay as they are, in place or copied.
template <class T>
void expect_unchanged_by_zero_constants(Variant v, auto add_in_place, auto sub_in_place, auto add, auto sub) {
    const T data[] = {-0.0, std::numeric_limits<T>::quiet_NaN(), 1.5, -7, std::numeric_limits<T>::infinity()};
    constexpr int len = std::size(data);
    for (const T val : {T{0}, T{-0.0}, std::numeric_limits<T>::quiet_NaN(), -std::numeric_limits<T>::quiet_NaN()}) {
        for (const auto& in_place : {add_in_place, sub_in_place}) {
            T src_dst[len];
            std::ranges::copy(data, src_dst);
            ASSERT_EQ(in_place(val, src_dst, len), Status::ok);
            // The bytes are compared because == would take -0.0 for 0 and would find a NaN
            // different from itself.
            EXPECT_EQ(std::memcmp(src_dst, data, sizeof data), 0) << "in place, constant " << val;
        }
        for (const auto& out_of_place : {add, sub}) {
            T dst[len] = {};
            ASSERT_EQ(out_of_place(data, val, dst, len), Status::ok);
            EXPECT_EQ(std::memcmp(dst, data, sizeof data), 0) << "constant " << val;
        }
    }
    T dst[len];
    ASSERT_EQ(add(data, T{1}, dst, len), Status::ok);
    // Guards against a routine that passes the checks above by never adding: 1.5 + 1 must give
    // 2.5.
    EXPECT_EQ(dst[2], T{2.5}) << name_of(v) << ": any other constant is added";
}

TEST_P(AddMultiply, ConstantsEqualOrUnorderedWithZeroLeaveFloatsAlone) {
    expect_unchanged_by_zero_constants<float>(v, OF(v, veksAddC_32f_I), OF(v, veksSubC_32f_I), OF(v, veksAddC_32f),
                                              OF(v, veksSubC_32f));
    expect_unchanged_by_zero_constants<double>(v, OF(v, veksAddC_64f_I), OF(v, veksSubC_64f_I), OF(v, veksAddC_64f),
                                               OF(v, veksSubC_64f));
}

TEST_P(AddMultiply, FlushToZeroActsOnlyOnPackedArithmetic) {
    // The difference is half the smallest normal number, so it is subnormal: flushing turns it
    // into 0, and otherwise it survives.
    const float single[] = {FLT_MIN, 1.5f * FLT_MIN};
    const double twice[] = {DBL_MIN, 1.5 * DBL_MIN};
    float single_difference = 1;
    double double_difference = 1;
    const u32 saved = ps_set_hzb(veks::mxcsr::flush_to_zero, veks::mxcsr::flush_to_zero);
    OF(v, veksSub_32f)(&single[0], &single[1], &single_difference, 1);
    OF(v, veksSub_64f)(&twice[0], &twice[1], &double_difference, 1);
    vek_set_cw_hzb(saved);
    EXPECT_EQ(single_difference == 0, v >= a6);
    EXPECT_EQ(double_difference == 0, v == w7);
}

// w7's 32-bit products and the Sfs rounding to samples of a6 and w7 round to nearest whatever the caller set (and put
// the caller's rounding back, as every call checks); the Low form of a6 and w7 rounds by the caller's.
TEST_P(AddMultiply, SomeKernelsRoundToNearestUnderTheCallersRounding) {
    const u32 saved = ps_set_hzb(veks::mxcsr::round_toward_zero, veks::mxcsr::rounding_field);
    // clang-format off
    check_examples(routines(), v, {
        {"Mul_32s_Sfs",     2147483535, 817184043, 40, {1596063, 1596063, 1596063, 1596062}},
        {"Mul_32s_ISfs",    2147483535, 817184043, 40, {1596063, 1596063, 1596063, 1596062}},
        {"MulC_32f16s_Sfs", 1,          3.5,       0,  {4}},
        {"MulC_Low_32f16s", 1,          3.5,       0,  {4, 4, 3, 3}},
    });
    // clang-format on
    vek_set_cw_hzb(saved);
}

// w7 converts the integer difference; the others get their zero from a float subtraction, which rounds down to -0.
TEST_P(AddMultiply, OnlyW7GivesAPositiveZeroFromSamplesWhenRoundingDown) {
    // Both control words are set to round down, so the outcome does not hinge on which unit a
    // variant computes with.
    constexpr u32 x87_down = 0x0400, hzb_down = 0x2000;
    const i16 five[] = {5}, minus_five[] = {-5};
    float difference = 1, sum = 1;
    const u32 x87 = vek_set_rcpc_fpu(x87_down, veks::x87::rounding_field);
    const u32 hzb = ps_set_hzb(hzb_down, veks::mxcsr::rounding_field);
    OF(v, veksSub_16s32f)(five, five, &difference, 1);
    OF(v, veksAdd_16s32f)(five, minus_five, &sum, 1);
    vek_set_cw_hzb(hzb);
    vek_set_cw_fpu(x87);
    EXPECT_EQ(difference, 0);
    // The sign bit is needed here, as the comparison with 0 also accepts -0.
    EXPECT_EQ(std::signbit(difference), v != w7);
    EXPECT_EQ(std::signbit(sum), v != w7);
}

TEST_P(AddMultiply, RefusesBadArguments) {
    check_refusals(routines(), v, [](const Routine& r) { return r.output->complex && !r.has("val") && !r.is("Mul"); });
}

IN_EVERY_VARIANT(AddMultiply);

}  // namespace
