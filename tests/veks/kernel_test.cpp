// The kernels that are more than another name for a routine.
#include <cstring>

#include "modem/veks/kernels.h"
#include "tests/veks/support.h"

namespace {

using namespace test;
using Kernels = VariantTest;

template <class Result, class... Parameters>
Result result_of(void (*kernel)(Parameters...), auto... arguments) {
    Result result{1};
    kernel(arguments..., &result);
    return result;
}

TEST_P(Kernels, SumsAreExactAtTheirWidest) {
    constexpr int len = 65536;
    const std::vector<i16> low(len, -32768), high(len, 32767);
    EXPECT_EQ(result_of<i32>(OF(v, ownps_Norm_Inf_16s32s), low.data(), len), 32768);
    EXPECT_EQ(result_of<u32>(OF(v, ownps_NormDiff_L1_16s32u), low.data(), high.data(), len), 0xFFFF0000);
    EXPECT_EQ(result_of<i64>(OF(v, ownps_NormDiff_L2_16s64s), low.data(), high.data(), len), i64{65535} * 65535 * len);
    EXPECT_EQ(result_of<i64>(OF(v, DotProd_16s64s), low.data(), low.data(), len), i64{len} << 30);
    EXPECT_EQ(result_of<i64>(OF(v, DotProd_16s64s), low.data(), low.data(), -3), 0);
}

TEST_P(Kernels, TheCoarseArcTangentIsOutByItsKnownError) {
    EXPECT_NEAR(OF(v, Arctan2)(0.313f, 1), 0.3745, 1e-4);
    EXPECT_NEAR(OF(v, Arctan2)(-1, -1), -2.3562, 1e-4);
}

TEST(PhaseKernels, ScaleTheAngleInBlocksAndTail) {
    const std::vector<i16> re(5, 4), im(5, 3);
    std::vector<i16> angles(5);
    a6_Pase_16s_A6(re.data(), im.data(), angles.data(), 5, 8192);
    EXPECT_EQ(angles, std::vector<i16>(5, 5272));

    const std::vector<Vek32sc> points(5, {0, -65536});
    std::vector<i32> radians(5);
    w7_Pase_32scf0_W7(points.data(), radians.data(), 5);
    EXPECT_EQ(radians, std::vector<i32>(5, -2));
}

// A routine is its checks and its kernel: without the checks, the kernel gives the routine's result, and a variant
// has a kernel exactly where the list gives it one.
TEST_P(Kernels, ConversionKernelsGiveTheirRoutinesResult) {
    const std::vector<float> x = {-70000.5f, -2.5f, -0.5f, 0, 1.5f, 3.25f, 40000, std::nanf("")};
    const int len = x.size();
    std::vector<i16> by_routine(len), by_kernel(len);
    ASSERT_EQ(OF(v, veksConvert_32f16s_Sfs)(x.data(), by_routine.data(), len, VekRoundMode::nearest, -1), Status::ok);
    const auto kernel = veks::kernels::ownveksCnvrt_32f16s_Sfs[v];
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
        EXPECT_EQ(std::memcmp(wide.data(), wide_by_kernel.data(), len * sizeof(double)), 0);
    }
}

IN_EVERY_VARIANT(Kernels);

}  // namespace
