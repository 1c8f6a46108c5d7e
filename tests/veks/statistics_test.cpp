// Everything that reduces vectors to one value: sums, means, extremes, norms and dot products; and the table search.
#include "tests/veks/routine.h"

namespace {

using namespace test;
using Statistics = VariantTest;

// An Indx form's result; NaNs compare equal here.
struct Found {
    double value = 0;
    int index = 0;
    float value_32f = 0;

    bool operator==(const Found& other) const {
        const bool same_value = value == other.value || (std::isnan(value) && std::isnan(other.value));
        return same_value && index == other.index;
    }
};

[[maybe_unused]] void PrintTo(const Found& found, std::ostream* out) {
    *out << "{" << found.value << ", " << found.index << "}";
}

const Routines& routines() {
    static const Routines all = {VEKS_SUMS(ROUTINE_ROW) VEKS_NORMS(ROUTINE_ROW) VEKS_DOT_PRODUCTS(ROUTINE_ROW)
                                     VEKS_MAX_AND_MIN(ROUTINE_ROW, 16s, i16) VEKS_MAX_AND_MIN(ROUTINE_ROW, 32f, float)
                                         VEKS_MAX_AND_MIN(ROUTINE_ROW, 64f, double)};
    return all;
}

Numbers::const_iterator extreme(const Routine& routine, const Numbers& x) {
    return std::ranges::max_element(x, {}, [&](Number z) { return routine.is("Max") ? z.real() : -z.real(); });
}

Expected oracle(const Routine& routine, const Arguments& given) {
    if (routine.is("Max") || routine.is("Min")) return {*extreme(routine, given.second)};
    const Type& type = *routine.output;
    const bool is_dot = routine.is("DotProd"), is_norm = routine.is("Norm");
    const int len = given.second.size();
    Number total = 0;
    Real bulk = 0;  // what rounding errors are relative to
    for (int i = 0; i < len; ++i) {
        Number term = given.second[i];
        if (is_dot) term *= given.first[i];
        if (is_norm) term = std::abs(term.real() - (routine.is("Diff") ? given.first[i].real() : 0));
        if (routine.is("_L2")) term *= term;
        total = routine.is("_Inf") ? std::max(total.real(), term.real()) : total + term;
        bulk += std::abs(term.real()) + std::abs(term.imag());
    }
    if (routine.is("Mean")) total /= len, bulk /= len;
    if (routine.is("_L2")) total = bulk = std::sqrt(bulk);
    if (type.floating)
        return {total, routine.second->floating || is_norm ? (2 + std::sqrt(len)) * type.epsilon() * bulk
                                                           : type.epsilon() * abs(total)};

    const bool wide_operands = routine.second->digits > 16;
    const int sf = !is_dot ? given.sf : wide_operands ? std::max(given.sf, -31) : std::min(given.sf, 31);
    total = each_part(total, [=](Real x) { return times_scale(x, sf); });
    if (is_norm) return {type.rounded(std::floor(total.real()))};
    if (wide_operands) return {type.limited(total), 0.5 + times_scale(len * DBL_EPSILON * bulk, sf)};
    return {type.rounded(total)};
}

void check(const Routine& routine, const Arguments& given) {
    const Outcome outcome = routine(given);
    const Expected expected = oracle(routine, given);
    ASSERT_EQ(outcome.status, Status::ok);
    ASSERT_LE(distance(outcome.output[0], expected.value), expected.tolerance)
        << std::setprecision(20) << given.second.size() << " elements at sf " << given.sf << ": " << outcome.output[0]
        << ", not " << expected.value;
    if (routine.has("index")) {
        ASSERT_EQ(outcome.index, extreme(routine, given.second) - given.second.begin());
    }
}

TEST_P(Statistics, EveryRoutineFollowsItsDefinition) {
    routines().each(v, [&](const Routine& routine) {
        for (const int sf : scale_factors(routine)) {
            const int len = 1 + random() % (random() % 16 ? 70 : 700);
            ASSERT_NO_FATAL_FAILURE(
                check(routine, {operands(*routine.first, len, random), operands(*routine.second, len, random), sf,
                                Real(random() % 3), random()}));
        }
    });
}

TEST_P(Statistics, SixteenBitSumsOutgrowThirtyTwoBits) {
    constexpr int len = 65537;
    const Arguments given{Numbers(len, {32767, -32768}), Numbers(len, {-32768, -32768}), 17};
    for (const char* name : {"Sum_16sc32sc_Sfs", "DotProd_16sc32sc_Sfs"}) check(routines().find(v, name), given);
    const Arguments real{Numbers(len, 32767), Numbers(len, -32768), 2};
    for (const char* name : {"Sum_16s32s_Sfs", "Mean_16s_Sfs", "NormDiff_L1_16s32s_Sfs", "NormDiff_L2_16s32s_Sfs"})
        check(routines().find(v, name), real);
}

// A large term, small ones, and the large one's negative: what is left shows the precision of the accumulators.
TEST_P(Statistics, CancellationTellsTheVariantsApart) {
    const auto survives = [&](const char* name, Real large, VekAlgHint hint = VekAlgHint::none) {
        Numbers terms(64, 1);
        terms.front() = large;
        terms.back() = -large;
        return routines().find(v, name)({Numbers(64, 1), terms, 0, Real(k41::raw(hint))}).output[0] == Number(62);
    };
    EXPECT_TRUE(survives("Sum_32f", 0x1p30));
    EXPECT_EQ(survives("Sum_32f", 0x1p30, VekAlgHint::fast), v < a6);
    EXPECT_EQ(survives("DotProd_32f", 0x1p30), v < a6);
    EXPECT_EQ(survives("DotProd_64f", 0x1p60), v < w7);
}

// Two terms that are each lost against the first survive if they meet in a lane before they meet it.
TEST_P(Statistics, TermsMeetInTheLanesOfTheirVariant) {
    const auto survive = [&](const char* name, Real first, int second, int third, u64 alignment = 0) {
        Numbers terms(32);
        terms[0] = first, terms[second] = terms[third] = 1;
        return routines().find(v, name)({Numbers(32, 1), terms, 0, 0, alignment}).output[0] != Number(first);
    };
    constexpr u64 one_float_in = 0x14;
    EXPECT_TRUE(survive("Norm_L1_32f", 0x1p24, 1, 9));
    EXPECT_EQ(survive("Norm_L1_32f", 0x1p24, 8, 16), v < a6);
    EXPECT_TRUE(survive("Norm_L1_32f", 0x1p24, 8, 16, one_float_in));
    EXPECT_EQ(survive("Norm_L1_64f", 0x1p53, 4, 8), v < w7);
    EXPECT_EQ(survive("DotProd_32f", 0x1p24, 8, 9), v < a6);
    EXPECT_EQ(survive("DotProd_32f", 0x1p24, 8, 12), v != a6);
}

TEST_P(Statistics, X87VariantsDisagreeAboutTheLargerZero) {
    const auto largest = [&](const char* name) {
        return routines().find(v, name)({{}, {-0.0L, 0.0L}}).output[0].real();
    };
    if (v < a6) {
        EXPECT_EQ(std::signbit(largest("Max_32f")), v == px);
    }
    EXPECT_TRUE(std::signbit(largest("MaxIndx_32f")));
}

TEST_P(Statistics, PackedIndexIsThatOfTheZeroThatTheLanesChose) {
    Numbers x(64, -1);
    x[8] = -0.0L, x[16] = 0.0L;  // in one lane, where the later wins a tie
    EXPECT_EQ(routines().find(v, "MaxIndx_32f")({{}, x}).index, v >= a6 ? 16 : 8);
    EXPECT_EQ(routines().find(v, "MaxIndx_64f")({{}, x}).index, v == w7 ? 16 : 8);
}

// Each variant's comparison decides whether a NaN comes in, and whether the value and the index move together:
// the x87 ones of px and m6 let none in, a6's 64-bit one lets it in and then everything after it, and the lanes move
// only the index for a single NaN but take a block's extreme whole.
TEST_P(Statistics, IndexFormsMeetNansByTheirVariantsComparison) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> long_run(64);
    for (int i = 0; i < 64; ++i) long_run[i] = i % 7;
    long_run[63] = nan;  // in the lane that the others meet last, so the lanes keep it
    struct Case {
        std::vector<double> x;
        veks::PerVariant<Found> of_32f, of_64f;
    };
    const Found max_at_1{3, 1}, max_at_2{3, 2}, nan_at_0{nan, 0}, nan_at_2{nan, 2};
    const Found six_at_6{6, 6}, nan_at_63{nan, 63};
    const Case cases[] = {
        {{1, 3, nan}, {max_at_1, max_at_1, max_at_2, max_at_2}, {max_at_1, max_at_1, nan_at_2, max_at_2}},
        {{nan, 1, 3}, {nan_at_0, nan_at_0, nan_at_2, nan_at_2}, {nan_at_0, nan_at_0, max_at_2, nan_at_2}},
        {long_run, {six_at_6, six_at_6, nan_at_63, nan_at_63}, {six_at_6, six_at_6, nan_at_63, nan_at_63}},
    };
    for (const Case& c : cases) {
        const int len = c.x.size();
        alignas(16) float singles[64];
        alignas(16) double doubles[64];
        std::ranges::copy(c.x, singles);
        std::ranges::copy(c.x, doubles);
        Found single{}, twice{};
        ASSERT_EQ(OF(v, veksMaxIndx_32f)(singles, len, &single.value_32f, &single.index), Status::ok);
        ASSERT_EQ(OF(v, veksMaxIndx_64f)(doubles, len, &twice.value, &twice.index), Status::ok);
        single.value = single.value_32f;
        EXPECT_EQ(single, c.of_32f[v]) << len << " floats";
        EXPECT_EQ(twice, c.of_64f[v]) << len << " doubles";

        // The minimum mirrors the maximum.
        for (float& x : singles) x = -x;
        ASSERT_EQ(OF(v, veksMinIndx_32f)(singles, len, &single.value_32f, &single.index), Status::ok);
        single.value = -single.value_32f;
        EXPECT_EQ(single, c.of_32f[v]) << len << " floats, minimum";
    }
}

TEST_P(Statistics, EqualExtremesInSeveralBlocksGiveTheFirst) {
    Numbers x(5003, 1);
    x[100] = 0, x[2500] = x[4500] = x[5002] = -1;
    EXPECT_EQ(routines().find(v, "MinIndx_32f")({{}, x, 0, 0, 0x14}).index, 2500);
}

// px and m6 divide 1 by the length in extended precision, a6 and w7 in double: the two reciprocals differ in the last
// bit at some lengths, and so do the means.
TEST_P(Statistics, ComplexDoubleMeanMultipliesByTheRoundedReciprocal) {
    EXPECT_EQ(routines().find(v, "Mean_64fc")({{}, {1, 2, 4}}).output[0], Number(7 * (1.0 / 3)));
    for (const int len : {1, 3, 2731, 4623}) {
        const std::vector<Vek64fc> src(len, {1, 3});
        const double reciprocal = v < a6 ? static_cast<double>(1.0L / len) : 1.0 / len;
        const auto times = [&](double sum) {
            return v == w7 ? reciprocal * sum : static_cast<double>(Real{reciprocal} * Real{sum});
        };
        Vek64fc mean{};
        ASSERT_EQ(OF(v, veksMean_64fc)(src.data(), len, &mean), Status::ok);
        EXPECT_EQ(mean.re, times(len)) << len << " elements";
        EXPECT_EQ(mean.im, times(3.0 * len)) << len << " elements";
    }
}

TEST_P(Statistics, NearestEntryIsTheLowerOnATie) {
    const u16 table[] = {10, 20, 40}, values[] = {5, 15, 16, 30, 31, 65535};
    std::array<u16, std::size(values)> entries{};
    std::array<int, std::size(values)> indices{};
    EXPECT_EQ(OF(v, veksFindNearest_16u)(values, entries.data(), indices.data(), entries.size(), table, 3), Status::ok);
    EXPECT_EQ(entries, (decltype(entries){10, 10, 20, 20, 40, 40}));
    EXPECT_EQ(indices, (std::array{0, 0, 1, 1, 2, 2}));

    const u16 repeated[] = {1, 5, 5, 9};
    const auto find_one = OF(v, veksFindNearestOne_16u);
    EXPECT_EQ(find_one(5, &entries[0], &indices[0], repeated, 4), Status::ok);
    EXPECT_EQ(indices[0], 2);
    // Out of order, the entry that the search's halving steps reach: the first step halves the table at 10, above 7,
    // so 0 and 10 are taken for the entries either side of it, and 10 is the nearer.
    const u16 unordered[] = {0, 10, 5, 20};
    EXPECT_EQ(find_one(7, &entries[0], &indices[0], unordered, 4), Status::ok);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(find_one(5, &entries[0], &indices[0], repeated, 0), Status::bad_size);
    EXPECT_EQ(find_one(5, &entries[0], nullptr, repeated, 0), Status::null_pointer);
}

TEST_P(Statistics, RefusesBadArguments) { check_refusals(routines(), v); }

IN_EVERY_VARIANT(Statistics);

}  // namespace
