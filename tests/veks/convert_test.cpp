// Conversions between element types, half precision and G.711.
#include "tests/veks/routine.h"

namespace {

using namespace test;
using Convert = VariantTest;

// A Real, like the option in Arguments that it is compared with.
constexpr Real nearest = k41::raw(VekRoundMode::nearest);

const Routines& routines() {
    static const Routines all = {VEKS_CONVERSIONS(ROUTINE_ROW) VEKS_HALF_CONVERSIONS(ROUTINE_ROW)
                                     VEKS_G711(ROUTINE_ROW)};
    return all;
}

// ---- Half precision ----

constexpr int half_sign = 0x8000, half_infinity = 0x7C00;

// Infinity as the number that would stand in its place.
Real half_magnitude(int bits) {
    // Codes below 1024 are subnormal, in steps of 2^-24. Above them the upper bits are the
    // exponent: 0x3C00 has exponent 15 and no fraction, so it is 1024 * 2^-10 = 1. Code 0x7C00
    // comes out as 65536, which half_code uses as the upper neighbour of the largest finite half.
    return bits < 1024 ? bits * 0x1p-24L : std::ldexp(1024.0L + bits % 1024, bits / 1024 - 25);
}

Real half_value(Real code) {
    const int bits = static_cast<int>(code) % half_sign;
    const Real magnitude = bits < half_infinity ? half_magnitude(bits) : bits == half_infinity ? INFINITY : NAN;
    return code < half_sign ? magnitude : -magnitude;
}

// Magnitudes grow with their codes, so a binary search finds the largest code not above |x|, going
// no further than infinity. Without to_nearest that code is the answer, which cuts towards zero.
Real half_code(Real x, bool to_nearest) {
    int below = 0;
    for (int step = half_sign / 2; step > 0; step /= 2) {
        if (below + step <= half_infinity && half_magnitude(below + step) <= std::abs(x)) below += step;
    }
    // The position of |x| between two neighbouring codes, as a fractional code, so that rint
    // settles a tie on the even code. 65520 lies midway between 65504 (0x7BFF) and 65536, and goes
    // to 0x7C00. From infinity on the place is not used, since 131072 would otherwise run into the
    // sign bit.
    const Real place =
        below + (std::abs(x) - half_magnitude(below)) / (half_magnitude(below + 1) - half_magnitude(below));
    return (std::signbit(x) ? half_sign : 0) + (to_nearest && below < half_infinity ? std::rint(place) : below);
}

// ---- G.711, from its tables 1 and 2: a code's value is the middle of its interval ----

struct Level {
    int value, width;
};

Level level(bool a_law, int code) {
    const int bits = (code ^ (a_law ? 0x55 : 0x7F)) & 0x7F, segment = bits / 16, step = bits % 16;
    // The two lowest A-law segments have the same width, 16, hence the max. A-law code 0x2A
    // becomes 0x7F, segment 7 and step 15: 16384 + 15 * 1024 + 512 = 32256, negative because the
    // top bit is clear. The lowest mu-law interval starts at -4, which puts its middle at 0.
    const int width = a_law ? 8 << std::max(segment, 1) : 8 << segment;
    const int start = !a_law ? 16 * width - 132 : segment > 0 ? 16 * width : 0;
    return {(code & 0x80 ? 1 : -1) * (start + step * width + width / 2), width};
}

// A negative sample is measured by its one's complement.
int encoded(bool a_law, int sample) {
    // The complement maps -32768 to 32767, so the magnitude stays within 16 bits.
    const int magnitude = sample < 0 ? ~sample : sample, inversion = a_law ? 0x55 : 0x7F;
    int bits = 0;
    for (int step = 64; step > 0; step /= 2) {
        // Tries the seven bits from the top and keeps each one whose interval starts at or below
        // the magnitude. The sign bit is set for the probe to make level return a positive value.
        // For -4096 in A-law the magnitude 4095 falls in the interval from 3968, bits 0x4F, giving
        // code 0x1A.
        const auto [value, width] = level(a_law, 0x80 | ((bits + step) ^ inversion));
        if (value - width / 2 <= magnitude) bits += step;
    }
    return (sample < 0 ? 0 : 0x80) | (bits ^ inversion);
}

Expected companded(const Routine& routine, Real x) {
    if (routine.is("LawToLin")) return {level(routine.is("ALaw"), x).value / (routine.output->floating ? 32768.0L : 1)};
    if (routine.is("_16s8u")) return {encoded(routine.is("ALaw"), x)};
    if (routine.is("_32f8u")) {
        // Clamping comes before the conversion to int, which could not hold a huge or infinite
        // input.
        const int sample = std::clamp<Real>(std::round(x * 32768), -32768, 32767);
        // Mu-law keeps the sign of a negative input even if its sample rounds to 0: -1e-6 gives
        // 0x7F rather than 0xFF.
        return {encoded(routine.is("ALaw"), sample) & (x < 0 && routine.is("MuLaw") ? 0x7F : 0xFF)};
    }
    // A tolerance of 255 lets any byte through.
    return {0, 255};  // between the laws: see TranscodingStaysWithinAStep
}

Expected oracle(const Routine& routine, Number, Number source, const Arguments& given) {
    const Type& type = *routine.output;
    if (routine.operation != "Convert") return companded(routine, source.real());
    // The underscore matters: it picks routines that read halves, while Convert_32f16f, which
    // writes them, is caught by the ending below.
    const Real x = routine.is("_16f") ? half_value(source.real()) : source.real();
    if (routine.name.ends_with("16f")) return {half_code(x, given.option == nearest)};
    if (type.floating) {
        const int range = std::ilogb(type.highest) + 1;
        // Scale factors beyond these bounds act like the nearest bound. For a 32-bit source and
        // float output, range is 128 and the bounds are -96 and 126.
        const int sf = std::clamp(given.sf, 8 * routine.second->size - range, range - 2);
        return {type.rounded(times_scale(x, routine.has("sf") ? sf : 0))};
    }
    if (std::isnan(x)) return {0, INFINITY};  // see WorkedExamples
    const Real exact = times_scale(x, given.sf);
    return {type.rounded(given.option == nearest ? exact : std::trunc(exact))};
}

TEST_P(Convert, EveryRoutineFollowsItsRule) { sweep(routines(), v, oracle); }

// Both ends are included; most must stay below INT_MAX, or the loop counter would overflow.
Numbers every(int least, int most) {
    Numbers all;
    for (int x = least; x <= most; ++x) all.push_back(x);
    return all;
}

TEST_P(Convert, EveryHalfSurvivesATripThroughFloat) {
    for (const int sign : {0, half_sign}) {
        // Runs from zero up to and including infinity and leaves out the NaNs. A float holds each
        // of these halves exactly, so both rounding modes must return the same code.
        const Numbers halves = every(sign, sign + half_infinity);
        const Numbers floats = routines().find(v, "Convert_16f32f")({{}, halves}).output;
        for (const Real mode : {0.0L, nearest})
            EXPECT_TRUE(routines().find(v, "Convert_32f16f")({{}, floats, 0, mode}).output == halves);
    }
}

TEST_P(Convert, OnlyTheLastVariantQuietsASignallingHalf) {
    const std::vector<u16> halves(21, 0x7C01);
    std::vector<u32> bits(halves.size());
    OF(v, veksConvert_16f32f)(halves.data(), reinterpret_cast<float*>(bits.data()), halves.size());
    // Widening moves the fraction up 13 bits, so 0x7C01 becomes 0x7F802000; quieting also sets the
    // top fraction bit. The comparison is on integers because NaNs never compare equal.
    EXPECT_EQ(bits, std::vector<u32>(bits.size(), v == w7 ? 0x7FC02000 : 0x7F802000));
}

TEST_P(Convert, EverySampleAndCodeFollowsG711) {
    for (const char* name : {"LinToALaw_16s8u", "LinToMuLaw_16s8u"})
        check_elements(routines().find(v, name), {{0}, every(-32768, 32767)}, oracle);
    for (const char* name : {"ALawToLin_8u16s", "MuLawToLin_8u16s"})
        check_elements(routines().find(v, name), {{0}, every(0, 255)}, oracle);
}

TEST_P(Convert, TranscodingStaysWithinAStep) {
    const Numbers codes = every(0, 255);
    const auto transcoded = [&](const char* name, const Numbers& from) {
        return routines().find(v, name)({{}, from}).output;
    };
    const Numbers as_mu = transcoded("ALawToMuLaw_8u", codes), as_a = transcoded("MuLawToALaw_8u", codes);
    const Numbers back = transcoded("MuLawToALaw_8u", as_mu);
    int survivors = 0;
    for (int code = 0; code < 256; ++code) {
        // Pairs each code with its translation in either direction; their values may differ by the
        // wider of the two intervals.
        for (const auto& [a, mu] : {std::pair{level(true, code), level(false, as_mu[code].real())},
                                    std::pair{level(true, as_a[code].real()), level(false, code)}})
            EXPECT_LE(std::abs(a.value - mu.value), std::max(a.width, mu.width)) << code;
        survivors += back[code] == codes[code];
    }
    // From A-law to mu-law and back, 16 of the 256 codes come back changed.
    EXPECT_EQ(survivors, 240);
}

// clang-format off
TEST_P(Convert, WorkedExamples) {
    constexpr Real neither_mode = 7;
    // A mode that is neither of the known ones is taken differently by the variants: 2.75 is cut
    // to 2 or rounded to 3. In the last row 0x0200 is 2^-15, which factor -14 scales to a half,
    // and that rounds to 0.
    check_examples(routines(), v, {
        {"ALawToLin_8u16s",    0, 0x2A,     0, {-32256}},
        {"MuLawToLin_8u16s",   0, 0x80,     0, {32124}},
        {"LinToALaw_16s8u",    0, -4096,    0, {0x1A}},
        {"LinToMuLaw_16s8u",   0, -1000,    0, {0x4E}},
        {"LinToMuLaw_32f8u",   0, NAN,      0, {0x00}},
        {"LinToALaw_32f8u",    0, NAN,      0, {0x2A}},
        {"Convert_32f8s_Sfs",  0, NAN,      0, {-128, 127, 127, 127}},
        {"Convert_32f8u_Sfs",  0, -NAN,     0, {255, 0, 255, 255}},
        {"Convert_32f16s_Sfs", 0, -NAN,     0, {-32768, -32768, 32767, 32767}},
        {"Convert_32f16u_Sfs", 0, NAN,      0, {65535, 65535, 0, 0}},
        {"Convert_32f32s_Sfs", 0, NAN,      0, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
        {"Convert_64f32s_Sfs", 0, NAN,      0, {INT_MIN, INT_MIN, INT_MIN, INT_MAX}},
        {"Convert_16f16s_Sfs", 0, 0x7E00,   0, {-32768, -32768, 32767, 32767}},
        {"Convert_16f16s_Sfs", 0, 0x7C00,   2, {32767}},
        {"Convert_64f32f",     0, NAN,      0, {-FLT_MAX, -FLT_MAX, -FLT_MAX, FLT_MAX}},
        {"Convert_64f32f",     0, INFINITY, 0, {FLT_MAX}},
        {"Convert_32f8s_Sfs",  0, 2.75,     0, {2, 3, 3, 3}, neither_mode},
        {"Convert_32f32s_Sfs", 0, 2.75,     0, {2, 2, 2, 3}, neither_mode},
        {"Convert_32f16f",     0, 65520,    0, {0x7C00}, nearest},
        {"Convert_32f16f",     0, 0x1p-25,  0, {1, 1, 0, 0}, nearest},
        {"Convert_32f16f",     0, NAN,      0, {0x7DFF, 0x7DFF, 0x7E00, 0x7FFF}, nearest},
        {"Convert_32f16f",     0, std::bit_cast<float>(0x345FFFE1), 0, {3, 3, 4, 4}, nearest},
        {"Convert_32f16f",     0, std::bit_cast<float>(0x38002001), 0, {0x201, 0x201, 0x200, 0x200}, nearest},
        {"Convert_32f16f",     0, std::bit_cast<float>(0x3300021E), 0, {1, 1, 0, 0}, nearest},
        {"Convert_16f16s_Sfs", 0, 0x0200,  -14, {0}, nearest},  // every variant reads the subnormal as it is
    });
}
// clang-format on

TEST_P(Convert, RefusesBadArguments) { check_refusals(routines(), v); }

IN_EVERY_VARIANT(Convert);

}  // namespace
