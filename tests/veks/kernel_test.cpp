// The kernels that are more than another name for a routine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modem/veks/kernels.h"
#include "tests/veks/support.h"

namespace {

using namespace test;
using Kernels = VariantTest;

// Calls a kernel whose last parameter is a pointer to its result, and returns that result by
// value. The caller names Result; the other parameter types are deduced from the kernel.
template <class Result, class... Parameters>
Result result_of(void (*kernel)(Parameters...), auto... arguments) {
    // Starts at 1 so that a kernel which leaves its result alone is not mistaken for one that
    // wrote 0.
    Result result{1};
    kernel(arguments..., &result);
    return result;
}

// Uses the most extreme samples over 65536 elements, where a sum kept too narrow along the way
// would wrap.
TEST_P(Kernels, SumsAreExactAtTheirWidest) {
    constexpr int len = 65536;
    const std::vector<i16> low(len, -32768), high(len, 32767);
    // The magnitude of -32768 is one more than an i16 can hold, so it must be widened before the
    // sign is dropped.
    EXPECT_EQ(result_of<i32>(OF(v, ownps_Norm_Inf_16s32s), low.data(), len), 32768);
    // 65535 * 65536 is 0xFFFF0000, which still fits 32 bits without a sign but not with one.
    EXPECT_EQ(result_of<u32>(OF(v, ownps_NormDiff_L1_16s32u), low.data(), high.data(), len), 0xFFFF0000);
    EXPECT_EQ(result_of<i64>(OF(v, ownps_NormDiff_L2_16s64s), low.data(), high.data(), len), i64{65535} * 65535 * len);
    // Each product is 2^30, so the sum is 2^46.
    EXPECT_EQ(result_of<i64>(OF(v, DotProd_16s64s), low.data(), low.data(), len), i64{len} << 30);
    // A negative length counts as empty, and the kernel must still write its 0.
    EXPECT_EQ(result_of<i64>(OF(v, DotProd_16s64s), low.data(), low.data(), -3), 0);
}

TEST_P(Kernels, TheCoarseArcTangentIsOutByItsKnownError) {
    // The expected value is the approximation's and not the true angle, which is about 0.3033: pi
    // / 4 * (1 - 0.687 / 1.313) = 0.3745. On the diagonal below, the quotient is 0 and the result
    // agrees with the true -3 * pi / 4.
    EXPECT_NEAR(OF(v, Arctan2)(0.313f, 1), 0.3745, 1e-4);
    EXPECT_NEAR(OF(v, Arctan2)(-1, -1), -2.3562, 1e-4);
}

// Five equal points leave one over after a group of four, so the grouped code and the tail must
// agree.
TEST(PhaseKernels, ScaleTheAngleInBlocksAndTail) {
    const std::vector<i16> re(5, 4), im(5, 3);
    std::vector<i16> angles(5);
    a6_Pase_16s_A6(re.data(), im.data(), angles.data(), 5, 8192);
    // The angle of (4, 3) is 0.6435, and 0.6435 * 8192 rounds to 5272.
    EXPECT_EQ(angles, std::vector<i16>(5, 5272));

    const std::vector<Vek32sc> points(5, {0, -65536});
    std::vector<i32> radians(5);
    w7_Pase_32scf0_W7(points.data(), radians.data(), 5);
    // Straight down is -1.5708, which without a scale rounds to -2.
    EXPECT_EQ(radians, std::vector<i32>(5, -2));
}

// A routine is its checks and its kernel: without the checks, the kernel gives the routine's result, and a variant
// has a kernel exactly where the list gives it one.
TEST_P(Kernels, ConversionKernelsGiveTheirRoutinesResult) {
    // The scale factor -1 doubles the values: 3.25 becomes 6.5, a tie for the rounding, while
    // -70000.5 and 40000 go past 16 bits. The NaN has no right value here; kernel and routine need
    // only agree on it.
    const std::vector<float> x = {-70000.5f, -2.5f, -0.5f, 0, 1.5f, 3.25f, 40000, std::nanf("")};
    const int len = x.size();
    std::vector<i16> by_routine(len), by_kernel(len);
    ASSERT_EQ(OF(v, veksConvert_32f16s_Sfs)(x.data(), by_routine.data(), len, VekRoundMode::nearest, -1), Status::ok);
    const auto kernel = veks::kernels::ownveksCnvrt_32f16s_Sfs[v];
    // An assertion, because the call below depends on the table holding a kernel exactly for the
    // variants other than px.
    ASSERT_EQ(kernel != nullptr, v != px);
    if (kernel) {
        kernel(x.data(), by_kernel.data(), len, VekRoundMode::nearest, -1);
        EXPECT_EQ(by_kernel, by_routine);
    }

    std::vector<double> wide(len), wide_by_kernel(len);
    ASSERT_EQ(OF(v, veksConvert_32f64f)(x.data(), wide.data(), len), Status::ok);
    EXPECT_EQ(veks::kernels::ownsConvert_32f64f_W7[v] != nullptr, v == w7);
    if (v == w7) {
        w7_ownsConvert_32f64f_W7(x.data(), wide_by_kernel.data(), len);
        // Compares bytes, since the NaN in the input would be unequal to itself.
        EXPECT_EQ(std::memcmp(wide.data(), wide_by_kernel.data(), len * sizeof(double)), 0);
    }
}

// Which variants have a kernel: a bit for each, px first.
constexpr unsigned from_px = 0xF, from_m6 = 0xE, from_a6 = 0xC, from_w7 = 0x8, in_m6 = 0x2, in_m6_a6 = 0x6, in_a6 = 0x4;

// Reads the v of the test around it, and builds a row from the kernel's name, whether the table
// has it for v, and the variants expected.
#define NAMED(kernel, variants) \
    { #kernel, veks::kernels::kernel[v] != nullptr, variants }

TEST_P(Kernels, ReductionAndFillKernelsAreWhereTheListPutsThem) {
    const struct {
        const char* name;
        bool present;
        unsigned variants;
    } kernels[] = {
        NAMED(ownsSet_8u_A6, in_a6),
        NAMED(ownsSet_16u_A6, in_a6),
        NAMED(ownsSet_32s_A6, in_a6),
        NAMED(ownsSet_64s_A6, in_a6),
        NAMED(ownsSet_64sc_A6, in_a6),
        NAMED(ownsPrefetcht0_A6, in_a6),
        NAMED(ownsSumAlg, from_a6),
        NAMED(ownsSumNoAlg, from_a6),
        NAMED(ownveksSum_16s64s, in_m6_a6),
        NAMED(ownveksSum_16sc64sc, in_m6_a6),
        NAMED(ownveksSum_16s64f, from_w7),
        NAMED(ownveksSum_16sc64fc, from_w7),
        NAMED(ownveksSum_16s32s_ASM, from_w7),
        NAMED(ownveksSum_16sc32sc_ASM, from_w7),
        NAMED(ownveksMean_16s_ASM, from_w7),
        NAMED(ownveksMean_16sc_ASM, from_w7),
        NAMED(ownveksSum_16s32s_Sfs, from_m6),
        NAMED(ownveksMean_16s_Sfs, from_m6),
        NAMED(ownveksMax_16s, from_m6),
        NAMED(ownveksMaxMin_16s, in_m6),
        NAMED(ownsMaxPrefetch_16s_A6, in_a6),
        NAMED(ownsMinFind_16s_W7, from_w7),
        NAMED(ownsMinPrefetch_32f_A6, in_a6),
        NAMED(ownsMaxFind_32f_W7, from_w7),
        NAMED(ownsIndx_16s, from_a6),
        NAMED(ownsIndx_32f, from_a6),
        NAMED(ownsMaxIndx_16s, from_a6),
        NAMED(ownsMinIndx_32f, from_a6),
        NAMED(ownsMaxIndx_64f_W7, from_w7),
        NAMED(ownps_FindNearest_16u, from_m6),
        NAMED(ownps_FindNearestOne_16u, from_w7),
        NAMED(ownsDotProd_32f64f_W7, from_w7),
        NAMED(ownsDotProd_16s32s32s_W7, from_w7),
    };
    for (const auto& kernel : kernels) {
        // Picks the bit of v. For a6, which is bit 2, 0xC >> 2 & 1 is 1 and 0x2 >> 2 & 1 is 0.
        EXPECT_EQ(kernel.present, (kernel.variants >> static_cast<int>(v) & 1) != 0) << kernel.name;
    }
}

// The exact 16-bit sums across a run of 65536, with each variant's scaling of them.
TEST_P(Kernels, ExactSumKernelsGiveTheirRoutinesResult) {
    // Seven more than 65536, so that the sum crosses the end of a run and then has a short
    // remainder.
    constexpr int len = 65536 + 7;
    const std::vector<i16> x = noise<i16>(random, len, 32768);
    const std::vector<Vek16sc> z = noise<Vek16sc>(random, len, 32768);
    // 64 bits, because 65543 samples of -32768 would pass the lower limit of an i32.
    i64 sum = 0, sums[2] = {};
    for (int i = 0; i < len; ++i) sum += x[i], sums[0] += z[i].re, sums[1] += z[i].im;
    if (v == m6 || v == a6) {
        i64 got[2];
        veks::kernels::ownveksSum_16s64s[v](x.data(), len, got);
        EXPECT_EQ(got[0], sum);
        veks::kernels::ownveksSum_16sc64sc[v](z.data(), len, got);
        EXPECT_EQ(got[0], sums[0]);
        EXPECT_EQ(got[1], sums[1]);
    }
    // Filled on w7 alone. The loop below leaves by its continue on the other variants before it
    // would read them.
    double in_doubles[2], pair_in_doubles[2];
    if (v == w7) {
        w7_ownveksSum_16s64f(x.data(), len, in_doubles);
        w7_ownveksSum_16sc64fc(z.data(), len, pair_in_doubles);
        EXPECT_EQ(in_doubles[0], sum);
        EXPECT_EQ(pair_in_doubles[0], sums[0]);
        EXPECT_EQ(pair_in_doubles[1], sums[1]);
    }
    // From both ends: 2^40 times a sum of any size worth the name is past 32 bits, while divided
    // by 2^49 even the largest possible sum here rounds to 0.
    for (const VekScaleFactor sf : {-40, -3, 0, 1, 9, 49}) {
        i32 total;
        i16 mean;
        Vek32sc pair_total;
        Vek16sc pair_mean;
        ASSERT_EQ(OF(v, veksSum_16s32s_Sfs)(x.data(), len, &total, sf), Status::ok);
        ASSERT_EQ(OF(v, veksMean_16s_Sfs)(x.data(), len, &mean, sf), Status::ok);
        ASSERT_EQ(OF(v, veksSum_16sc32sc_Sfs)(z.data(), len, &pair_total, sf), Status::ok);
        ASSERT_EQ(OF(v, veksMean_16sc_Sfs)(z.data(), len, &pair_mean, sf), Status::ok);
        // px has no such kernels in the table, so its entries must not be called.
        if (v == px) continue;
        EXPECT_EQ(veks::kernels::ownveksSum_16s32s_Sfs[v](x.data(), len, sf), total) << sf;
        EXPECT_EQ(veks::kernels::ownveksMean_16s_Sfs[v](x.data(), len, sf), mean) << sf;
        Vek32sc by_kernel;
        Vek16sc mean_by_kernel;
        veks::kernels::ownveksSum_16sc32sc_Sfs[v](z.data(), len, &by_kernel, sf);
        veks::kernels::ownveksMean_16sc_Sfs[v](z.data(), len, &mean_by_kernel, sf);
        EXPECT_EQ(std::memcmp(&by_kernel, &pair_total, sizeof by_kernel), 0) << sf;
        EXPECT_EQ(std::memcmp(&mean_by_kernel, &pair_mean, sizeof mean_by_kernel), 0) << sf;
        if (v != w7) continue;
        // On w7 the work is in two steps, summing into doubles and then scaling. The sums do not
        // depend on sf, so the ones made before the loop serve for each factor.
        EXPECT_EQ(w7_ownveksSum_16s32s_ASM(in_doubles, sf), total) << sf;
        EXPECT_EQ(w7_ownveksMean_16s_ASM(in_doubles, len, sf), mean) << sf;
        by_kernel = w7_ownveksSum_16sc32sc_ASM(pair_in_doubles, sf);
        mean_by_kernel = w7_ownveksMean_16sc_ASM(pair_in_doubles, len, sf);
        EXPECT_EQ(std::memcmp(&by_kernel, &pair_total, sizeof by_kernel), 0) << sf;
        EXPECT_EQ(std::memcmp(&mean_by_kernel, &pair_mean, sizeof mean_by_kernel), 0) << sf;
    }
}

// One block of the fast float sum is the whole of an aligned vector of up to 32768.
TEST(SumKernels, TheFastSumIsItsBlockKernelsTwoHalves) {
    constexpr int len = 1000;
    // The alignment matters for ownsSumAlg, and it also makes the routine's vector a single
    // aligned block, as the test assumes.
    alignas(16) float x[len];
    // Exponents from -30 to 29 and mixed signs make the rounding depend on the order of adding, so
    // a kernel that summed in another order would be likely to show.
    for (int i = 0; i < len; ++i) x[i] = std::ldexp(1.0f + i % 7, i % 60 - 30) * (i % 3 ? 1 : -1);
    for (const Variant v : {a6, w7}) {
        float sum, halves[2], odd_halves[2];
        ASSERT_EQ(OF(v, veksSum_32f)(x, len, &sum, VekAlgHint::fast), Status::ok);
        veks::kernels::ownsSumAlg[v](x, len, halves);
        const Real total = Real{halves[0]} + halves[1];  // a6 rounds it once, w7 to double first
        EXPECT_EQ(sum, v == a6 ? static_cast<float>(total) : static_cast<float>(static_cast<double>(total)));
        veks::kernels::ownsSumNoAlg[v](x, len, odd_halves);
        // The two kernels must add in the same order, as the halves are compared bit for bit.
        EXPECT_EQ(std::memcmp(halves, odd_halves, sizeof halves), 0);
    }
}

// The search in blocks of a long vector: the best value first met in a later block, and again after it.
TEST_P(Kernels, IndexSearchKernelsGiveTheirRoutinesResult) {
    // 5000 lies in the second block of 4096, so the search has to carry its best value and index
    // over from the first.
    constexpr int len = 9000, first = 5000;
    std::vector<i16> x = noise<i16>(random, len, 30000);
    std::vector<float> y(x.begin(), x.end());
    std::vector<double> z(x.begin(), x.end());
    // The noise stays below these peaks. Each stands at 5000 and again at 8000, and the index of
    // the first must win.
    x[first] = x[first + 3000] = 32767, y[first] = y[first + 3000] = 4e4f, z[first] = z[first + 3000] = 4e4;
    i16 value;
    float single;
    double twice;
    int index = -1, by_kernel = -2;
    ASSERT_EQ(OF(v, veksMaxIndx_16s)(x.data(), len, &value, &index), Status::ok);
    EXPECT_EQ(index, first);
    if (v >= a6) {
        EXPECT_EQ(veks::kernels::ownsMaxIndx_16s[v](x.data(), len, &by_kernel), value);
        EXPECT_EQ(by_kernel, index);
        // The two variants name their block kernels differently, and each has its own alone, so
        // the table cannot be indexed by v for both.
        const auto block_max = v == a6 ? a6_ownsMaxPrefetch_16s_A6 : w7_ownsMaxFind_16s_W7;
        EXPECT_EQ(block_max(x.data() + 4096, 4096), 32767);
        // The index counts from the start of the block: 5000 - 4096 = 904.
        EXPECT_EQ(veks::kernels::ownsIndx_16s[v](x.data() + 4096, 32767), first - 4096);
    }
    // Starting at the second element moves the search off the vector's own alignment.
    ASSERT_EQ(OF(v, veksMinIndx_32f)(y.data() + 1, len - 1, &single, &index), Status::ok);
    if (v >= a6) {
        EXPECT_EQ(veks::kernels::ownsMinIndx_32f[v](y.data() + 1, len - 1, &by_kernel), single);
        EXPECT_EQ(by_kernel, index);
        const auto block_min = v == a6 ? a6_ownsMinPrefetch_32f_A6 : w7_ownsMinFind_32f_W7;
        EXPECT_EQ(block_min(y.data() + index - index % 8, 8), single);
    }
    ASSERT_EQ(OF(v, veksMaxIndx_64f)(z.data(), len, &twice, &index), Status::ok);
    EXPECT_EQ(index, first);
    if (v == w7) {
        EXPECT_EQ(w7_ownsMaxIndx_64f_W7(z.data(), len, &by_kernel), twice);
        EXPECT_EQ(by_kernel, first);
    }
    if (v == m6) {
        i16 largest, least, routine_least;
        // The last argument chooses the search: 1 for the largest value, 0 for the least.
        m6_ownveksMaxMin_16s(x.data(), len, &largest, 1);
        m6_ownveksMaxMin_16s(x.data(), len, &least, 0);
        ASSERT_EQ(m6_veksMin_16s(x.data(), len, &routine_least), Status::ok);
        EXPECT_EQ(largest, 32767);
        EXPECT_EQ(least, routine_least);
    }
}

TEST_P(Kernels, TableSearchKernelsGiveTheirRoutinesResult) {
    // Covers a value below the table, ties (15 and 30), the values just past them and one far
    // above. The entries must be sorted.
    const u16 table[] = {10, 20, 40}, values[] = {5, 15, 16, 30, 31, 65535};
    constexpr int len = std::size(values);
    u16 entries[len], by_kernel[len];
    int indices[len], indices_by_kernel[len];
    ASSERT_EQ(OF(v, veksFindNearest_16u)(values, entries, indices, len, table, 3), Status::ok);
    if (const auto kernel = veks::kernels::ownps_FindNearest_16u[v]) {
        kernel(values, by_kernel, indices_by_kernel, len, table, 3);
        EXPECT_EQ(std::memcmp(by_kernel, entries, sizeof entries), 0);
        EXPECT_EQ(std::memcmp(indices_by_kernel, indices, sizeof indices), 0);
    }
    if (v == w7) {
        w7_ownps_FindNearestOne_16u(30, by_kernel, indices_by_kernel, table, 3);
        // 30 is as far from 20 as from 40, and the lower entry wins.
        EXPECT_EQ(by_kernel[0], 20);
        EXPECT_EQ(indices_by_kernel[0], 1);
    }
}

// The sum of the products, one after another in long double. The operands of the dot tests are whole numbers small
// enough that every product and every partial sum is exact in the kernel's own type, so any order of summing gives
// this to the last bit.
template <class A, class B>
Number plain_dot(const A* a, const B* b, int len) {
    Number sum = 0;
    for (int i = 0; i < len; ++i) sum += number(a[i]) * number(b[i]);
    return sum;
}

// Long accumulators leave no rounding in the sums, so kernel, routine and plain sum can be
// compared for equality.
TEST(DotKernels, TheWideOnesGiveTheExactSum) {
    Random random{2};
    constexpr int len = 101;  // 101 products of 2^46 stay below 2^53
    const std::vector<i16> a = noise<i16>(random, len, 32768);
    const std::vector<i32> b = noise<i32>(random, len, i64{1} << 31);
    const std::vector<float> x(b.begin(), b.end()), y(a.begin(), a.end());
    // Moves x while y stays, so the two vectors meet at different alignments to each other.
    for (int start = 0; start < 4; ++start) {
        double wide, wide_by_kernel;
        ASSERT_EQ(w7_veksDotProd_32f64f(x.data() + start, y.data(), len - start, &wide), Status::ok);
        w7_ownsDotProd_32f64f_W7(x.data() + start, y.data(), len - start, &wide_by_kernel);
        EXPECT_EQ(wide_by_kernel, wide) << start;
        EXPECT_EQ(number(wide_by_kernel), plain_dot(x.data() + start, y.data(), len - start)) << start;
    }
    const Number exact = plain_dot(a.data(), b.data(), len);
    for (const VekScaleFactor sf : {-2, 15, 31}) {
        i32 dot, by_kernel;
        // The kernel takes the power itself where the routine takes the factor: -2 becomes 4 and
        // 15 becomes 2^-15.
        const double factor = std::ldexp(1.0, -sf);
        ASSERT_EQ(w7_veksDotProd_16s32s32s_Sfs(a.data(), b.data(), len, &dot, sf), Status::ok);
        w7_ownsDotProd_16s32s32s_W7(a.data(), b.data(), len, &by_kernel, &factor);
        EXPECT_EQ(by_kernel, dot) << sf;
        EXPECT_EQ(number(by_kernel), scaled<i32>(exact, sf)) << sf;
    }
}

// The dot kernels give the plain sum, for every length up to a few groups of lanes and at each start against a
// boundary, and 0 for no elements; and on full-range operands, their routines' result.
template <class A, class B, class Result>
void expect_dot_kernel(const char* name, void (*kernel)(const A*, const B*, int, Result*),
                       Status (*routine)(const A*, const B*, int, Result*), Random& random) {
    constexpr int len = 1001;
    // Products of single precision must sum exactly: 2 * 64^2 * 1001 is below 2^24.
    constexpr i64 peak = std::same_as<veks::Part<Result>, float> ? 64 : 32767;
    const std::vector<A> a = noise<A>(random, len + 3, peak);
    const std::vector<B> b = noise<B>(random, len + 3, peak);
    // Takes every length from 0 to 40 and then jumps to 1001, after which the loop ends.
    for (int n = 0; n <= len; n = n == 40 ? len : n + 1) {
        for (int start = 0; start < 16; ++start) {
            // One counter gives all 16 pairs of starts: 6 means two elements into a and one into
            // b. The three spare elements in each vector are for these offsets.
            const A* const x = a.data() + start % 4;
            const B* const y = b.data() + start / 4;
            Result by_kernel;
            // Fills the result with a pattern first, so that for no elements a kernel has to write
            // the 0 itself.
            std::memset(&by_kernel, 0x5A, sizeof by_kernel);
            kernel(x, y, n, &by_kernel);
            ASSERT_EQ(number(by_kernel), plain_dot(x, y, n))
                << name << ": " << n << " from " << start % 4 << ", " << start / 4;
        }
    }
    // Here sums in floating point may round, so the plain sum is no longer the measure; the kernel
    // must round as its routine does, to the bit.
    const std::vector<A> full_a = noise<A>(random, len, 32767);
    const std::vector<B> full_b = noise<B>(random, len, 32767);
    Result by_routine{}, by_kernel{};
    ASSERT_EQ(routine(full_a.data(), full_b.data(), len, &by_routine), Status::ok) << name;
    kernel(full_a.data(), full_b.data(), len, &by_kernel);
    EXPECT_EQ(std::memcmp(&by_kernel, &by_routine, sizeof by_kernel), 0) << name;
}

TEST_P(Kernels, DotKernelsGiveThePlainSum) {
// The tag names the kernel, the routine and the message, so the three cannot drift apart.
#define DOT_KERNEL(tags) expect_dot_kernel(#tags, OF(v, DotProd_##tags), OF(v, veksDotProd_##tags), random)
    DOT_KERNEL(16s64s);
    DOT_KERNEL(16s16sc64sc);
    DOT_KERNEL(16sc64sc);
    DOT_KERNEL(32f);
    DOT_KERNEL(32f32fc);
    DOT_KERNEL(32fc);
    DOT_KERNEL(64f);
    DOT_KERNEL(64f64fc);
    DOT_KERNEL(64fc);
#undef DOT_KERNEL
}

// a6 streams fills from 20480 bytes, with a kernel for each width; the bytes are those of any fill, and none beyond.
template <class T>
void expect_fill(Status (*set)(T, T*, int), T value) {
    constexpr int guard = 64;
    // One byte below the point where streaming begins, exactly at it, and well above it with a
    // remainder.
    for (const int bytes : {20479, 20480, 65536 + 8}) {
        for (const int offset : {0, 1, 8}) {
            std::vector<u8> memory(bytes + 2 * guard, 0xA5);
            // The offset 1 misaligns even the elements, so a fill cannot count on reaching a
            // 16-byte boundary by whole ones.
            u8* const dst = memory.data() + guard + offset;
            const int len = (bytes - offset) / sizeof(T);
            ASSERT_EQ(set(value, reinterpret_cast<T*>(dst), len), Status::ok);
            for (int i = 0; i < len; ++i)
                ASSERT_EQ(std::memcmp(dst + i * sizeof(T), &value, sizeof(T)), 0)
                    << sizeof(T) << ' ' << bytes << ' ' << i;
            // The bytes just after and just before the fill must still hold the pattern.
            EXPECT_EQ(dst[len * sizeof(T)], 0xA5);
            EXPECT_EQ(dst[-1], 0xA5);
        }
    }
}

TEST_P(Kernels, StreamedFillsWriteTheSameBytes) {
    expect_fill(OF(v, veksSet_8u), u8{7});
    expect_fill(OF(v, veksSet_16s), i16{-2});
    expect_fill(OF(v, veksSet_32s), i32{0x12345678});
    // Negative zero equals zero as a number, so only the comparison of bytes tells whether its
    // sign was kept.
    expect_fill(OF(v, veksSet_64f), -0.0);
    expect_fill(OF(v, veksSet_64sc), Vek64sc{1, -2});
    if (v == a6) {
        const std::vector<u8> pages(3 * 4096 + 100, 1);
        // A prefetch gives nothing to compare. The calls must simply return, from an odd address
        // and for a null pointer with no bytes.
        a6_ownsPrefetcht0_A6(pages.data() + 3, std::ssize(pages) - 3);
        a6_ownsPrefetcht0_A6(nullptr, 0);
        Vek64sc pattern[3];
        // This kernel returns its destination, and three elements leave it a short run to fill.
        EXPECT_EQ(a6_ownsSet_64sc_A6({1, -2}, pattern, 3), pattern);
        EXPECT_EQ(pattern[2].im, -2);
    }
}

IN_EVERY_VARIANT(Kernels);

}  // namespace
