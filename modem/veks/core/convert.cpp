/*
 * Converts arrays between element types: integers to reals, integers to integers, float to double
 * and back, and reals to integers. The templates scale_to_real, convert and round_to_integer check
 * the arguments, then give run_kernel a named kernel and a body that does the same work. Both end
 * in the same *_elements functions, which the kernel lists in convert.h call too, so a change
 * there reaches both paths. Most of these functions pair a rule for one element with lanes for a
 * register; map gets both for one array, so they have to agree.
 */
#include "modem/veks/core/convert.h"

#include "modem/veks/core/lanes.h"
#include "modem/veks/core/processor.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

constexpr int conversion_block = 8;

template <std::integral S, std::floating_point D>
void to_real_elements(Variant v, const S* src, D* dst, int len, D multiplier) {
    // The cast comes before the product, as in the lanes: an i32 of more than 24 significant bits
    // is already rounded by the cast to float, and both have to round at the same step.
    const auto rule = [=](S x) { return static_cast<D>(x) * multiplier; };
    const auto lanes = [=](Register x) {
        const Register integers = as<Register>(to_32_bits<S>(x));
        if constexpr (std::same_as<D, float>) {
            return _mm_cvtepi32_ps(integers) * multiplier;
        } else {
            return _mm_cvtepi32_pd(integers) * multiplier;
        }
    };
    has_packed<D>(v) ? map<16>(conversion_block, src, dst, len, rule, lanes) : map_singly(src, dst, len, rule);
}

// Each 2^-sf is kept where it is a normal number and the largest input stays finite.
template <std::integral S, std::floating_point D>
Status scale_to_real(Variant v, const S* src, D* dst, int len, VekScaleFactor sf, const auto& unscaled,
                     const auto& scaled) {
    VEKS_TRY(check(len, src, dst));
    // For i16 to float this is 16 - 128 = -112: -32768 * 2^112 is -2^127, but 2^113 would give
    // -2^128, which no float holds. A smaller sf is raised to this one.
    constexpr int least_sf = 8 * int{sizeof(S)} - std::numeric_limits<D>::max_exponent;
    const D multiplier = scale_multiplier<D>(std::max(sf, least_sf));
    // Takes the multiplier by address, as the scaled kernels do, so that run_kernel can hand the
    // same arguments to either.
    const auto body = [v](const S* from, D* to, int count, const D* factor) {
        to_real_elements(v, from, to, count, *factor);
    };
    if (sf == 0) {
        // The unscaled kernels have no multiplier parameter, so a wrapper with their three
        // arguments supplies it to the body.
        run_kernel(
            unscaled, v, [&](const S* from, D* to, int count) { body(from, to, count, &multiplier); }, src, dst, len);
    } else {
        run_kernel(scaled, v, body, src, dst, len, &multiplier);
    }
    return Status::ok;
}

template <std::integral S, std::integral D>
void integer_elements(Variant v, const S* src, D* dst, int len) {
    const auto rule = [](S x) { return saturate<D>(x); };
    const auto lanes = [](Register x) {
        // Doubling each byte puts it in the high half of a 16-bit lane, and the arithmetic shift
        // brings it down with its sign: 0x80 becomes 0x8080, then 0xFF80, which is -128.
        if constexpr (std::same_as<S, i8>) return _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
        return from_32_bits<D>(to_32_bits<S>(x));
    };
    if (v == Variant::px) {
        map_singly(src, dst, len, rule);
    } else {
        has_hzb2(v) ? map<16>(conversion_block, src, dst, len, rule, lanes)
                    : map<8>(conversion_block, src, dst, len, rule, lanes);
    }
}

void real_elements(Variant v, const float* src, double* dst, int len) {
    const auto rule = [](float x) { return double{x}; };
    const auto lanes = [](Register x) { return _mm_cvtps_pd(as<F32x4>(x)); };
    has_hzb2(v) ? map<16>(conversion_block, src, dst, len, rule, lanes) : map_singly(src, dst, len, rule);
}

// Never gives an infinity or a NaN.
void real_elements(Variant v, const double* src, float* dst, int len) {
    static constexpr double limit = highest<float>;
    // Matches the lanes, where _mm_min_pd returns its second operand for a NaN and so gives limit.
    const double for_nan = has_hzb2(v) ? limit : -limit;
    const auto rule = [=](double x) { return static_cast<float>(x == x ? std::clamp(x, -limit, limit) : for_nan); };
    const auto lanes = [](Register x) {
        // The operand order matters: with those of _mm_min_pd swapped, a NaN would get through it
        // and _mm_max_pd would turn it into -limit. Clamping has to precede the narrowing, which
        // would make 1e300 an infinity.
        return _mm_cvtpd_ps(_mm_max_pd(_mm_min_pd(as<F64x2>(x), _mm_set1_pd(limit)), _mm_set1_pd(-limit)));
    };
    has_hzb2(v) ? map<16>(conversion_block, src, dst, len, rule, lanes) : map_singly(src, dst, len, rule);
}

template <class S, class D>
Status convert(Variant v, const S* src, D* dst, int len, const auto& kernel) {
    VEKS_TRY(check(len, src, dst));
    const auto body = [v](const S* from, D* to, int count) {
        if constexpr (std::floating_point<D> && std::integral<S>) {
            to_real_elements(v, from, to, count, D{1});
        } else if constexpr (std::integral<D>) {
            integer_elements(v, from, to, count);
        } else {
            real_elements(v, from, to, count);
        }
    };
    run_kernel(kernel, v, body, src, dst, len);
    return Status::ok;
}

// Which end of the integer range a NaN goes to, as it falls out of each variant's comparisons.
enum class NanGives { low, high, its_sign };

// The order of the tests matters, because double to i32 would also match the i32 row. The last row
// serves i8 and i16.
template <class S, class D>
constexpr PerVariant<NanGives> nan_rule() {
    using enum NanGives;
    if (std::same_as<S, double>) return {low, low, low, high};
    if (std::same_as<D, i32>) return {low, low, its_sign, its_sign};
    if (std::same_as<D, u16>) return {high, its_sign, low, low};
    if (std::same_as<D, u8>) return {high, its_sign, high, high};
    return {low, its_sign, high, high};
}

// The variants disagree about a mode that is neither of the two.
template <class D>
bool rounds_to_nearest(Variant v, VekRoundMode mode) {
    if (mode == VekRoundMode::nearest || mode == VekRoundMode::toward_zero) return mode == VekRoundMode::nearest;
    // So i8 rounds to nearest in all variants but px, i16 always truncates, and the other types
    // round to nearest only where has_hzb2 holds.
    return std::same_as<D, i8> ? v != Variant::px : !std::same_as<D, i16> && has_hzb2(v);
}

template <std::floating_point S, std::integral D>
void to_integer_elements(Variant v, const S* src, D* dst, int len, VekRoundMode mode, VekScaleFactor sf) {
    const bool nearest = rounds_to_nearest<D>(v, mode);
    const NanGives nan = nan_rule<S, D>()[v];
    // With its_sign neither test matches, so a positive NaN gives the highest value and a negative
    // one the lowest: 255 and 0 for u8.
    const D for_positive_nan = nan == NanGives::low ? lowest<D> : highest<D>;
    const D for_negative_nan = nan == NanGives::high ? highest<D> : lowest<D>;

    using Wide = std::conditional_t<std::same_as<S, float>, double, Extended>;  // holds the scaled value exactly
    // Clamping sf here changes no result. For float the limit is 256: at 256 even the largest
    // input falls below 2^-128 and becomes 0, and at -256 the smallest, 2^-149, becomes 2^107,
    // beyond every integer type.
    constexpr int sf_limit = 2 * std::numeric_limits<S>::max_exponent;
    const Wide multiplier = scale_multiplier<Wide>(std::clamp(sf, -sf_limit, sf_limit));
    const auto rule = [=](S x) {
        if (x != x) return std::signbit(x) ? for_negative_nan : for_positive_nan;
        // With sf = 1, 5 becomes 2.5 and gives 2 in both modes, while 7 becomes 3.5 and gives 4 to
        // nearest or 3 toward zero. The limit comes before the cast, which is undefined for a
        // value out of range.
        return nearest ? round_to_even<D>(x * multiplier) : static_cast<D>(limited_to<D>(x * multiplier));
    };
    if constexpr (std::same_as<S, float>) {
        // A multiplier that is zero, subnormal or infinite as a float would spoil the product, so
        // such an sf goes to map_singly and its wider arithmetic.
        if (const auto single = static_cast<float>(multiplier); has_hzb(v) && std::isnormal(single)) {
            // A named object, so that it lives until map has returned; a temporary would be gone
            // before the first conversion.
            const HzbRounding rounding(nearest ? mxcsr::round_to_nearest : mxcsr::round_toward_zero);
            map<16>(conversion_block, src, dst, len, rule, [=](Register x) {
                // Compared as integers, a lane is below zero exactly when its sign bit is set,
                // which works for a NaN too.
                const I32x4 for_nan = as<I32x4>(x) < 0 ? I32x4{} + for_negative_nan : I32x4{} + for_positive_nan;
                return from_32_bits<D>(to_integers(as<F32x4>(x) * single, for_nan));
            });
            return;
        }
    } else if (has_hzb2(v)) {
        const HzbRounding rounding(nearest ? mxcsr::round_to_nearest : mxcsr::round_toward_zero);
        // The lists pair double only with i32, so these integers need no narrowing.
        map<16>(conversion_block, src, dst, len, rule, [factor = scale_multiplier<double>(sf)](Register x) {
            return to_integers(as<F64x2>(x) * factor, F64x2{});
        });
        return;
    }
    map_singly(src, dst, len, rule);
}

template <std::floating_point S, std::integral D>
Status round_to_integer(Variant v, const S* src, D* dst, int len, VekRoundMode mode, VekScaleFactor sf,
                        const auto& kernel) {
    VEKS_TRY(check(len, src, dst));
    run_kernel(
        kernel, v, [v](auto... arguments) { to_integer_elements(v, arguments...); }, src, dst, len, mode, sf);
    return Status::ok;
}

}  // namespace

// The Status is not passed on, so callers have to supply a length and pointers that pass the
// check.
void samples_to_floats(Variant v, const i16* src, float* dst, int len) {
    convert(v, src, dst, len, kernels::ownveksCnvrt_16s32f);
}

void floats_to_samples(Variant v, const float* src, i16* dst, int len, VekScaleFactor sf) {
    round_to_integer(v, src, dst, len, VekRoundMode::nearest, sf, kernels::ownveksCnvrt_32f16s_Sfs);
}

}  // namespace veks

// The bodies in these lists name templates from the unnamed namespace above, so the expansions
// have to come after them.
VEKS_CONVERSION_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_CONVERSIONS(VEKS_DEFINE)
