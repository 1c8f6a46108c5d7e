// The V.32 receiver's timing loop, in parts.
#include <gtest/gtest.h>

#include "modem/datapump/lowspeed/v32/signal_path.h"

namespace {

// The length of the tone's sum steps the gains in half octaves, each step √2 truncated, and holds them at either end.
TEST(V32Timing, InverseSquareRootStepsByHalfOctaves) {
    const struct {
        i32 a, n;
    } cases[] = {
        {0, 0x7FFF}, {3, 0x7FFF}, {4, 16340},  {7, 16340},  {8, 11555},  {64, 4086},
        {100, 4086}, {2048, 724}, {4095, 724}, {4096, 512}, {4097, 512}, {0x3F00, 512},
    };
    for (const auto& [a, n] : cases) EXPECT_EQ(k41::pump::v32::inv_sqrt(a), n) << "a = " << a;
}

}  // namespace
