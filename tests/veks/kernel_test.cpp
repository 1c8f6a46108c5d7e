// The kernels that are more than another name for a routine.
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

IN_EVERY_VARIANT(Kernels);

}  // namespace
