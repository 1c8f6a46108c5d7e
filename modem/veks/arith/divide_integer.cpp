// Integer division. Quotients of vectors are exact, but for w7's 32-bit ones; a real constant divides through its
// rounded reciprocal, whose precision is the variant's.
#include "modem/veks/arith/divide.h"
#include "modem/veks/core/lanes.h"
#include "modem/veks/core/processor.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

// dividend / divisor * 2^-sf by the scale-factor rule. Neither is larger than 2^31; a zero divisor leaves the sign.
template <std::integral T>
T quotient(i64 dividend, i64 divisor, VekScaleFactor sf) {
    constexpr int headroom = 32;
    if (divisor == 0) return scale<T>(dividend, lowest<int>);
    // A quotient is at most 2^31 in size, so at an sf of 33 it is at most 1/4 and rounds to 0.
    // Returning here also keeps the denominator, 2^31 << 32 at most, within 64 bits.
    if (sf > headroom) return 0;
    // Stopping at 63 changes no 32-bit result: the smallest nonzero quotient, 1 / 2^31, times 2^63
    // is already 2^32 and saturates.
    const int shift = -std::clamp(sf, -63, 0);
    const u64 denominator = static_cast<u64>(std::abs(divisor)) << std::max(sf, 0);
    u64 numerator = static_cast<u64>(std::abs(dividend)) << std::min(shift, headroom);
    u64 result = 0;
    // The numerator has room for 32 bits of the shift, since 2^31 << 32 is 2^63. The remainder,
    // below 2^31, takes the other bits, 31 at most, and yields the lower digit. Capping the upper
    // digit at 32 bits keeps its own shift from overflowing; a quotient that large saturates
    // anyway.
    if (shift > headroom) {  // long division, in two digits
        result = std::min<u64>(numerator / denominator, highest<u32>) << (shift - headroom);
        numerator = numerator % denominator << (shift - headroom);
    }
    result += numerator / denominator;
    // Rounds to nearest, ties to even: 5 / 2 gives 2 with remainder 1, and 2 + 0 > 2 fails, so it
    // stays 2; 7 / 2 gives 3 with remainder 1, and 2 + 1 > 2 makes it 4.
    result += 2 * (numerator % denominator) + (result & 1) > denominator;
    // The result can be 2^63, as for -2^31 / 1 at an sf of -32, so it is limited before it takes a
    // sign.
    const i64 magnitude = saturate<i64>(result);
    return saturate<T>((dividend < 0) == (divisor < 0) ? magnitude : -magnitude);
}

template <std::same_as<Vek16sc> T>
T quotient(T dividend, T divisor, VekScaleFactor sf) {
    // Multiplying both sides by the divisor's conjugate leaves a real denominator. For (3+4i) /
    // (1+2i) the product is 11-2i and the power 5, so the parts 2.2 and -0.4 round to 2 and 0. A
    // zero divisor makes the products zero too.
    const Complex<i64> mirrored = conjugate(parts_as<i64>(divisor));
    const i64 power = (mirrored * parts_as<i64>(divisor)).re;
    return map_parts(mirrored * parts_as<i64>(dividend), [=](i64 part) { return quotient<i16>(part, power, sf); });
}

// Returns whether a divisor was zero.
template <class T>
bool walk_quotients(Operand<T> divisors, Operand<T> dividends, T* dst, int len, const auto& rule) {
    bool met_zero = false;
    // The walk hands over the divisor first, but rule takes the dividend first. A zero divisor is
    // noted without stopping, so the later elements are still computed; a complex one counts only
    // if both parts are zero.
    walk_singly(divisors, dividends, dst, 0, len, [&](T divisor, T dividend) {
        if (divisor == T{}) met_zero = true;
        return rule(dividend, divisor);
    });
    return met_zero;
}

// Past this either way, every result is 0 or saturated.
constexpr int widest_sf = 64;

template <class Real>
Real scaled_unit(VekScaleFactor sf) {
    return scale_multiplier<Real>(std::clamp(sf, -widest_sf, widest_sf));
}

// w7 divides in double lanes. Only a 32-bit quotient can come near enough to a half for that to show.
template <class T>
bool packed_quotients(Operand<T> divisors, Operand<T> dividends, T* dst, int len, VekScaleFactor sf) {
    constexpr double in_place_of_zero = 0x1p-200;  // saturates every dividend but 0
    const double multiplier = scaled_unit<double>(sf);
    bool met_zero = false;
    // Here x is the divisor and y the dividend. The lambdas below copy ratio, but the copies still
    // refer to the one met_zero.
    const auto ratio = [&met_zero, multiplier](F64x2 x, F64x2 y) {
        if constexpr (ComplexElement<T>) {
            // The dividend must be multiplied by the conjugate before x is overwritten with its
            // squared magnitude, which then fills both lanes of the pair.
            y = real_parts(x) * y - imaginary_parts(x) * times_j(y);
            x = real_parts(x * x) + imaginary_parts(x * x);
        }
        if (any_lane(x == 0)) {
            met_zero = true;
            x = x == 0 ? in_place_of_zero : x;
        }
        // The multiplier is a power of two, so multiplying by it first is exact and the division
        // is the only step that rounds.
        return y * multiplier / x;
    };
    const auto lanes = [=](Register x, Register y) { return through_doubles<Part<T>>(ratio, x, y); };
    const auto rule = [=](T x, T y) {
        // A single element is spread over a register and sent through the same lanes, so that
        // leftovers round and report zeros just as whole registers do.
        const Register all =
            lanes(load_register(Constant(x).operand().data), load_register(Constant(y).operand().data));
        return load(reinterpret_cast<const T*>(&all));
    };
    constexpr int block = 8;
    const HzbRounding rounding(mxcsr::round_to_nearest);
    // Each step takes four parts, whatever their size, because the lanes widen them to doubles.
    walk<4 * sizeof(Part<T>)>(block, divisors, dividends, dst, len, rule, lanes);
    return met_zero;
}

template <class T>
int quotients(Variant v, Operand<T> divisors, Operand<T> dividends, T* dst, int len, VekScaleFactor sf) {
    if (has_hzb2(v)) return packed_quotients(divisors, dividends, dst, len, sf);
    return walk_quotients(divisors, dividends, dst, len, [=](T x, T y) { return quotient<T>(x, y, sf); });
}

// Rounds multiplier * x by adding a bias that makes it positive and truncating; an exact tie steps back to even.
template <class T, class Real>
void multiply_and_round(const T* src, Real multiplier, T* dst, int len) {
    map_singly(src, dst, len, [=](T x) {
        // For i16 the bias is 32768.5, so a product of 2.5 becomes 32771 exactly; that is odd and
        // a tie, and steps back to 32770, which is 2. A product of 2.3 becomes 32770.8 and
        // truncates to 2. Limiting the product first keeps the sum positive and within i32.
        const Real biased = limited_to<T>(multiplier * x) + (Real{0.5} - lowest<T>);
        const auto whole = static_cast<i32>(biased);
        return static_cast<T>(whole - (whole & (static_cast<Real>(whole) == biased)) + lowest<T>);
    });
}

void divide_by_nonzero(Variant v, i16 val, const i16* src, i16* dst, int len, VekScaleFactor sf) {
    // The variants differ in the precision of the reciprocal and of the product, so they can
    // disagree where a quotient lies close to a half. val must not be zero.
    if (!has_hzb(v)) return multiply_and_round(src, scaled_unit<Extended>(sf) / val, dst, len);
    const float reciprocal = scaled_unit<float>(sf) / val;
    if (!has_hzb2(v)) return multiply_and_round(src, reciprocal, dst, len);
    constexpr int block = 8;
    map<16>(
        block, src, dst, len, [=](i16 x) { return round_to_even<i16>(reciprocal * x); },
        [=](Register x) {
            // The sixteen-bit samples are widened to two halves of 32 bits, multiplied as floats,
            // and packed again with saturation.
            const auto half = [=](I32x4 y) { return to_integers(_mm_cvtepi32_ps(as<Register>(y)) * reciprocal, y); };
            return pack(half(widen_low(x)), half(widen_high(x)));
        });
}

// Before w7, the reciprocal of a byte is good to six decimal places.
float reciprocal8u(u8 val) {
    constexpr int million = 1'000'000;
    // Adding 1 before halving rounds the millionths to nearest, in integers: 6 gives (333333 + 1)
    // / 2 = 166667, hence 0.166667.
    return static_cast<float>(static_cast<double>((2 * million / val + 1) / 2) / million);
}

void divide_by_nonzero(Variant v, u8 val, const u8* src, u8* dst, int len, VekScaleFactor sf) {
    if (!has_hzb(v)) return multiply_and_round(src, scaled_unit<Extended>(sf) * reciprocal8u(val), dst, len);
    if (!has_hzb2(v)) return multiply_and_round(src, scaled_unit<float>(sf) * reciprocal8u(val), dst, len);
    // The returned flag can be dropped because val is not zero. The Constant is a temporary, but
    // it lives until the call has returned.
    packed_quotients(Constant(val).operand(), Operand{src}, dst, len, sf);
}

void divide_by_nonzero(Variant v, Vek16sc val, const Vek16sc* src, Vek16sc* dst, int len, VekScaleFactor sf) {
    quotients(v, Constant(val).operand(), Operand{src}, dst, len, sf);
}

// Before w7, the quotient is cut to 16 bits of fraction and then rounded.
int quotients_into(Variant v, const u16* divisors, u16 val, u16* dst, int len) {
    if (has_hzb2(v)) return packed_quotients(Operand{divisors}, Constant(val).operand(), dst, len, 0);
    constexpr int fraction_bits = 16;
    return walk_quotients(Operand{divisors}, Constant(val).operand(), dst, len, [=](u32 dividend, u32 divisor) {
        // This case must be caught before the integer division below.
        if (divisor == 0) return quotient<u16>(dividend, divisor, 0);
        // The shifted dividend just fits 32 bits. The cut can turn a ratio slightly above a half
        // into a tie: 32768 / 65535 becomes 32768 / 65536, exactly one half.
        return scale<u16>((dividend << fraction_bits) / divisor, fraction_bits);
    });
}

}  // namespace
}  // namespace veks

VEKS_INTEGER_DIVISION_KERNELS(VEKS_DEFINE_KERNEL)

namespace veks {
namespace {

// The argument only selects the overload; its value is not used. The table is indexed by variant,
// and a null entry sends divide_by to divide_by_nonzero.
constexpr const auto& quotient_by_constant_kernels(u8) { return kernels::ownveksDivC_8u; }
constexpr const auto& quotient_by_constant_kernels(i16) { return kernels::ownveksDivC_16s; }
constexpr const auto& quotient_by_constant_kernels(Vek16sc) { return kernels::ownveksDivC_16sc; }

template <class T>
Status divide(Variant v, const T* divisors, const T* dividends, T* dst, int len, VekScaleFactor sf) {
    return divide_vectors(
        v, divisors, dividends, dst, len,
        [&] { return quotients(v, Operand{divisors}, Operand{dividends}, dst, len, sf); }, sf);
}

template <class T>
Status divide_by(Variant v, T val, const T* src, T* dst, int len, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, dst));
    // A zero constant is an error found before any work, so dst is left as it was;
    // divide_by_nonzero relies on this test.
    if (val == T{}) return Status::division_by_zero;
    const auto kernel = quotient_by_constant_kernels(T{})[v];
    kernel ? kernel(src, val, dst, len, sf) : divide_by_nonzero(v, val, src, dst, len, sf);
    return Status::ok;
}

Status divide_into(Variant v, const u16* divisors, u16 val, u16* dst, int len) {
    VEKS_TRY(check(len, divisors, dst));
    const auto kernel = kernels::ownveksDivCRev_16u[v];
    // Zeros among the divisors do not end the call: the whole vector is processed first, and the
    // status tells of them afterwards.
    const int met_zero = kernel ? kernel(divisors, val, dst, len) : quotients_into(v, divisors, val, dst, len);
    return reported(met_zero, Status::zero_divisor);
}

}  // namespace
}  // namespace veks

VEKS_INTEGER_DIVISION(VEKS_DEFINE)
