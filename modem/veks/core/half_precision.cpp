// Half precision: a sign, 5 bits of exponent and 10 of fraction. Shifted 13 places up, a normal half lines up with a
// float whose exponent is 112 too small.
#include "modem/veks/core/convert.h"
#include "modem/veks/core/lanes.h"
#include "modem/veks/core/processor.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

constexpr u16 half_sign = 0x8000, half_infinity = 0x7C00, half_least_normal = 0x0400;
constexpr int dropped_bits = 13;
constexpr int float_fraction_bits = 23;
constexpr u32 exponent_difference = 112 << float_fraction_bits;
constexpr float least_normal = 0x1p-14f, least_subnormal = 0x1p-24f, beyond_range = 0x1p16f;

float from_half(u16 half) {
    const u32 magnitude = half & ~half_sign;
    u32 bits = (magnitude << dropped_bits) + exponent_difference;
    if (magnitude >= half_infinity) bits += exponent_difference;
    if (magnitude < half_least_normal) bits = std::bit_cast<u32>(static_cast<float>(magnitude) * least_subnormal);
    return std::bit_cast<float>(bits | u32{half} >> 15 << 31);
}

// `nan_bits` are set in every NaN.
I32x4 from_halves(Register halves, i32 nan_bits) {
    constexpr i32 rebias = exponent_difference, infinity = half_infinity << dropped_bits;
    const I32x4 raised = as<I32x4>(_mm_unpacklo_epi16(Register{}, halves)), sign = raised & lowest<i32>;
    const I32x4 bits = (raised ^ sign) >> (16 - dropped_bits);
    const I32x4 normal = (bits + rebias + ((bits > infinity - 1) & rebias)) | ((bits > infinity) & nan_bits);
    const F32x4 subnormal = _mm_cvtepi32_ps(as<Register>(bits)) * (least_subnormal / (1 << dropped_bits));
    return (bits < half_least_normal << dropped_bits ? as<I32x4>(subnormal) : normal) | sign;
}

u16 magnitude_to_half(Variant v, float x, bool nearest) {
    if (x != x) return PerVariant<u16>{0x7DFF, 0x7DFF, 0x7E00, nearest ? u16{0x7FFF} : u16{0x7E00}}[v];
    if (x >= beyond_range) return half_infinity;
    const auto drop_bits = [=](u32 bits) {
        return static_cast<u16>(nearest ? shift_to_even(bits, dropped_bits) : bits >> dropped_bits);
    };
    if (x >= least_normal) return drop_bits(std::bit_cast<u32>(x) - exponent_difference);
    const float units = x / least_subnormal;
    if (!nearest) return static_cast<u16>(units);
    // HZB multiplies into the float subnormals, which rounds once already; the others let the smallest tie round up.
    if (has_hzb(v)) return drop_bits(std::bit_cast<u32>(x * 0x1p-112f));
    return units == 0.5f ? 1 : round_to_even<u16>(units);
}

u16 nan_half(Variant v, bool nearest) { return magnitude_to_half(v, std::numeric_limits<float>::quiet_NaN(), nearest); }

// The packed variants move the magnitude, limited to 2^16, down 112 octaves in one multiplication, which rounds a
// subnormal half's value in the float subnormals by the unit's mode; then they drop 13 bits. The halves are in the
// low 16 bits of each lane.
I32x4 to_halves(F32x4 x, bool nearest, i32 for_nan) {
    constexpr i32 low_bits = (1 << dropped_bits) - 1;
    const I32x4 sign = as<I32x4>(x) & lowest<i32>;
    const F32x4 magnitude = as<F32x4>(as<I32x4>(x) ^ sign);
    const I32x4 bits = as<I32x4>(_mm_min_ps(F32x4{} + beyond_range, magnitude) * 0x1p-112f);
    const I32x4 half =
        nearest ? (bits + (low_bits >> 1) + ((bits >> dropped_bits) & 1)) >> dropped_bits : bits >> dropped_bits;
    const I32x4 signed_half = (x == x ? half : I32x4{} + for_nan) | as<I32x4>(as<U32x4>(sign) >> 16);
    return signed_half & 0xFFFF;
}

template <class S>
void half_elements(Variant v, const S* src, u16* dst, int len, VekRoundMode mode) {
    constexpr int block = 8;
    const bool nearest = mode == VekRoundMode::nearest;
    const HzbRounding rounding(nearest ? mxcsr::round_to_nearest : mxcsr::round_toward_zero);
    const auto rule = [=](float x) {
        const u16 magnitude = magnitude_to_half(v, std::fabs(x), nearest);
        return static_cast<u16>(std::signbit(x) ? half_sign | magnitude : magnitude);
    };
    if (!has_hzb(v)) return map_singly(src, dst, len, rule);
    const i32 for_nan = nan_half(v, nearest);
    const auto halves = [=](F32x4 x) { return from_32_bits<u16>(to_halves(x, nearest, for_nan)); };
    if constexpr (std::same_as<S, float>) {
        map<16>(block, src, dst, len, rule, [=](Register x) { return halves(as<F32x4>(x)); });
    } else {
        map<16>(block, src, dst, len, rule, [=](Register x) {
            const auto floats = [](I32x4 integers) { return _mm_cvtepi32_ps(as<Register>(integers)); };
            return _mm_unpacklo_epi64(halves(floats(widen_low(x))), halves(floats(widen_high(x))));
        });
    }
}

void halves_to_float_elements(Variant v, const u16* src, float* dst, int len) {
    constexpr int block = 8;
    const auto rule = [=](u16 half) { return has_hzb2(v) ? quieted(from_half(half)) : from_half(half); };
    const i32 nan_bits = has_hzb2(v) ? 1 << (float_fraction_bits - 1) : 0;
    const auto lanes = [=](Register halves) { return from_halves(halves, nan_bits); };
    has_hzb(v) ? map<16>(block, src, dst, len, rule, lanes) : map_singly(src, dst, len, rule);
}

void halves_to_integer_elements(Variant v, const u16* src, i16* dst, int len, VekRoundMode mode, VekScaleFactor sf) {
    // Within these the scaled halves are exact floats, and the lanes give what the rule does.
    constexpr int least_packed_sf = -14, greatest_packed_sf = 100;
    constexpr int block = 8;
    const bool nan_keeps_sign = has_hzb(v) && sf >= least_packed_sf;
    const bool nearest = mode == VekRoundMode::nearest;
    const double multiplier = scale_multiplier<double>(sf);
    const auto rule = [=](u16 half) {
        const double x = from_half(half) * multiplier;
        if (x != x && nan_keeps_sign && !(half & half_sign)) return highest<i16>;
        return nearest ? round_to_even<i16>(x) : static_cast<i16>(limited_to<i16>(x));
    };
    if (!nan_keeps_sign || sf > greatest_packed_sf) return map_singly(src, dst, len, rule);
    const HzbRounding rounding(nearest ? mxcsr::round_to_nearest : mxcsr::round_toward_zero);
    const float single = scale_multiplier<float>(sf);
    map<16>(block, src, dst, len, rule, [=](Register halves) {
        const auto integers = [=](Register four) {
            const F32x4 values = as<F32x4>(from_halves(four, 0)) * single;
            return to_integers(values, as<I32x4>(values) < 0 ? I32x4{} + lowest<i32> : I32x4{} + highest<i32>);
        };
        return pack(integers(halves), integers(_mm_unpackhi_epi64(halves, halves)));
    });
}

// A routine checks, then runs its variant's kernel or, without one, the same body.
Status to_halves(Variant v, const auto* src, u16* dst, int len, VekRoundMode mode, const auto& kernel) {
    VEKS_TRY(check(len, src, dst));
    run_kernel(
        kernel, v, [v](auto... arguments) { half_elements(v, arguments...); }, src, dst, len, mode);
    return Status::ok;
}

Status halves_to_floats(Variant v, const u16* src, float* dst, int len, const auto& kernel) {
    VEKS_TRY(check(len, src, dst));
    run_kernel(
        kernel, v, [v](auto... arguments) { halves_to_float_elements(v, arguments...); }, src, dst, len);
    return Status::ok;
}

Status halves_to_integers(Variant v, const u16* src, i16* dst, int len, VekRoundMode mode, VekScaleFactor sf,
                          const auto& kernel) {
    VEKS_TRY(check(len, src, dst));
    run_kernel(
        kernel, v, [v](auto... arguments) { halves_to_integer_elements(v, arguments...); }, src, dst, len, mode, sf);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_HALF_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_HALF_CONVERSIONS(VEKS_DEFINE)
