// The integer arithmetic against floating point, and the scramblers against their polynomials.
#include "modem/datapump/v34/arithmetic.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <random>

#include "modem/datapump/v34/coding/scrambler.h"

namespace {

using namespace k41::pump;

// The oscillator peaks at 32700, and each point of its 128 is turned on by the angle's rest: the magnitude grows by
// up to 0.12% between them.
TEST(V34Arithmetic, RotationAndAngleAgreeWithFloatingPointAllRoundTheCircle) {
    for (u32 step = 0; step < 1000; ++step) {
        const auto phase = static_cast<i32>(step * 4294967u);
        const std::complex<double> expected = std::polar(20000.0, phase * std::numbers::pi / 0x1p31);
        const PackedCplx16 z = CMNRotateSignal({20000, 0}, phase);
        ASSERT_LT(std::abs(std::complex<double>(z.re, z.im) - expected * (32700 / 32768.0)), 26) << step;
        ASSERT_LT(abs_32(GetCplxPhase(widened(z)) - phase), 300'000) << step;
        ASSERT_NEAR(SINCOS(static_cast<u16>(phase >> 16)).sin, expected.imag() * 1.635, 45) << step;
    }
    // The parts are truncated, not rounded.
    EXPECT_EQ(CMNRotateSignal({3, -3}, 0), (PackedCplx16{2, -3}));
}

// The phase corrector's error: a series in the tangent, close to the angle up to 20 degrees and 0.7 degrees short
// at 45; beyond that it stays at its value there, whichever way the angle lies.
TEST(V34Arithmetic, ThePhaseErrorFollowsTheAngleToFortyFiveDegreesAndStopsThere) {
    constexpr double at_45 = 0.99996 - 0.33184 + 0.18450 - 0.07943;
    for (const auto& [degrees, tolerance] : {std::pair(0.5, 1.5e-4), {10.0, 1.5e-4}, {20.0, 1.5e-4}, {40.0, 0.008}}) {
        for (const double sign : {1.0, -1.0}) {
            const double angle = sign * degrees * std::numbers::pi / 180;
            const auto point = [](double turn) {
                const std::complex<double> z = std::polar(12000.0, turn);
                return PackedCplx16{static_cast<i16>(std::lround(z.real())), static_cast<i16>(std::lround(z.imag()))};
            };
            const i32 error = CMNGetPhaseDifferent(point(0.3), point(0.3 + angle));
            EXPECT_NEAR(error / 0x1p31, angle, tolerance) << degrees * sign;
        }
    }
    for (const PackedCplx16 b : {PackedCplx16{100, 173}, {-100, 1}, {0, 100}})
        EXPECT_NEAR(CMNGetPhaseDifferent({100, 0}, b) / 0x1p31, at_45, 1e-4) << b.re << " " << b.im;
    EXPECT_NEAR(CMNGetPhaseDifferent({100, 0}, {-100, -1}) / 0x1p31, -at_45, 1e-4);
}

TEST(V34Arithmetic, SilenceAndExtremesHaveDefinedResults) {
    EXPECT_EQ(GetCplxPhase({0, 0}), 0);
    EXPECT_EQ(CMNGetPhaseDifferent({0, 0}, {0, 0}), 0);
    // A quotient too large for 15 bits saturates, rather than wrapping to a small one.
    EXPECT_EQ(std::tuple(Divide(0, 0), Divide(100, 0), Divide(-1, 0), Divide(-65536, 2), Divide(65536, 1),
                         Divide(-65536, 1), Divide(1 << 30, 16384)),
              std::tuple(1, 32767, -32768, -16384, 32767, -32768, 32767));
    EXPECT_EQ(std::tuple(Log2(0), Log2(1), Log2(7), Log2(10), Log2(32767), Log2(65535), Log2(q31_one)),
              std::tuple(15360, 14336, 12288, 11817, 0, -1024, -16384));
    EXPECT_EQ(std::tuple(satur14(8192), satur14(8193), satur14(-8192), satur14(-8193)), std::tuple(0, 1, 0, -1));
    // Five Newton steps from a quarter of 256 x leave the smallest values a unit above their root.
    EXPECT_EQ(std::tuple(sqrt16(16384), sqrt16(1), sqrt16(32767), sqrt16(0), sqrt16(-5)),
              std::tuple(23170, 182, 32767, 0, 0));
    EXPECT_EQ(std::tuple(mul_16_16(-32768, -32768), mul_16_16(-32768, 32767), Utldivide1_15(1, 2), Utldivide1_15(5, 0)),
              std::tuple(32767, -32767, 16384, -1));
    EXPECT_EQ(std::tuple(norm(1), norm(0xFFFF), norm(0x10000), norm(0x40000000)), std::tuple(15, 15, 14, 0));
    EXPECT_EQ(std::tuple(SINCOS(0).sin, SINCOS(0).cos, SINCOS(0x4000).sin, SINCOS(0x8000).cos),
              std::tuple(0, 32700, 32700, -32700));
}

TEST(V34Arithmetic, TheScramblersDivideByTheirPolynomials) {
    for (const auto& [polynomial, tap] : {std::pair(ScramblerPolynomial::gpc, 18u), {ScramblerPolynomial::gpa, 5u}}) {
        std::mt19937 random(1);
        std::vector<bool> line(23);
        ScramblerState sender = 0, receiver = 0;
        for (int count = 0; count <= 32; ++count) {
            const u32 data = static_cast<u32>(u64{random()} >> (32 - count));
            const u32 sent = Scrambler32(count, polynomial, data, sender);
            for (int i = 0; i < count; ++i) {
                line.push_back((data >> i & 1) ^ line[line.size() - tap] ^ line[line.size() - 23]);
                ASSERT_EQ(sent >> i & 1, line.back());
            }
            ASSERT_EQ(descramble_bits(count, polynomial, sent, receiver), data);
        }
    }
}

}  // namespace
