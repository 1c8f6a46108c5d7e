// Integer roots are exactly rounded, and so the same in every variant.
#include "modem/veks/arith/square_root.h"

#include <compare>

#include "modem/veks/core/lanes.h"
#include "modem/veks/core/memory.h"
#include "modem/veks/core/processor.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

// Past this either way, every root is 0 or saturated.
constexpr int widest_sf = 64;

struct U128 {
    u64 high, low;

    auto operator<=>(const U128&) const = default;
};

U128 product(u64 a, u64 b) {
    const u64 a_low = a & highest<u32>, a_high = a >> 32, b_low = b & highest<u32>, b_high = b >> 32;
    const u64 middle = a_high * b_low + (a_low * b_low >> 32);
    const u64 other_middle = a_low * b_high + (middle & highest<u32>);
    return {a_high * b_high + (middle >> 32) + (other_middle >> 32), a * b};
}

U128 shifted_up(u64 x, int shift) {
    if (shift == 0) return {0, x};
    return shift < 64 ? U128{x >> (64 - shift), x << shift} : U128{x << (shift - 64), 0};
}

// An extended-precision estimate is within one of the root; exact comparisons with the midpoints settle it.
i64 exact_root(u64 x, VekScaleFactor sf, Extended multiplier) {
    const Extended estimate = std::sqrt(static_cast<Extended>(x)) * multiplier;
    if (estimate >= highest<i64>) return highest<i64>;
    if (estimate < 0.25L) return 0;
    const auto rounds_above = [=](u64 root) {
        if (sf <= 0) return product(root, root + 1) < shifted_up(x, -2 * sf);
        const u64 midpoint = (2 * root + 1) << (sf - 1);
        return product(midpoint, midpoint) < U128{0, x + (root & 1)};
    };
    auto root = static_cast<u64>(std::max(estimate - 1, 0.0L));
    while (rounds_above(root)) ++root;
    return saturate<i64>(root);
}

template <std::integral T>
int integer_roots(Variant v, const T* src, T* dst, int len, VekScaleFactor sf) {
    sf = std::clamp(sf, -widest_sf, widest_sf);
    const double multiplier = scale_multiplier<double>(sf);
    bool met_negative = false;
    const auto rule = [&](T x) -> T {
        if (std::cmp_less(x, 0)) {
            met_negative = true;
            return 0;
        }
        if constexpr (std::same_as<T, i64>) {
            return exact_root(x, sf, multiplier);
        } else {
            return round_to_even<T>(std::sqrt(x) * multiplier);  // a double is never this close to a half by accident
        }
    };
    if constexpr (!std::same_as<T, i64>) {
        if (has_hzb(v)) {
            const auto roots = [&met_negative, multiplier](F64x2 x) {
                if (any_lane(x < 0)) met_negative = true;
                return _mm_sqrt_pd(_mm_max_pd(x, F64x2{})) * multiplier;
            };
            constexpr int block = 8;
            const HzbRounding rounding(mxcsr::round_to_nearest);
            map<4 * sizeof(T)>(block, src, dst, len, rule, [=](Register x) { return through_doubles<T>(roots, x); });
            return met_negative;
        }
    }
    map_singly(src, dst, len, rule);
    return met_negative;
}

template <std::unsigned_integral T>
void unsigned_roots(Variant v, const T* src, T* dst, int len, VekScaleFactor sf) {
    integer_roots(v, src, dst, len, sf);
}

// The x87 variants treat a NaN as negative; the packed ones pass it on, and go by its sign, which -0 has too.
template <std::floating_point T>
int real_roots(Variant v, const T* src, T* dst, int len) {
    const bool zero_loses_sign = std::same_as<T, float> ? v == Variant::px && src != dst : v == Variant::a6;
    bool met_negative = false;
    const auto rule = [&](T x) {
        if (x == 0) {
            if (has_packed<T>(v) && std::signbit(x)) met_negative = true;
            return zero_loses_sign ? T{0} : x;
        }
        if (x > 0) return has_packed<T>(v) ? std::sqrt(x) : static_cast<T>(std::sqrt(extended(x)));
        const bool passed_on = x != x && has_hzb(v);
        if (!passed_on || std::signbit(x)) met_negative = true;
        return passed_on ? quieted(x) : default_nan<T>;
    };
    const auto lanes = [&met_negative](Register bits) {
        const auto x = as<RealLanes<T>>(bits);
        if constexpr (std::same_as<T, float>) {
            if (_mm_movemask_ps(as<F32x4>(bits))) met_negative = true;
            return _mm_sqrt_ps(x);
        } else {
            if (_mm_movemask_pd(as<F64x2>(bits))) met_negative = true;
            return _mm_sqrt_pd(x);
        }
    };
    constexpr int block = 8;
    has_packed<T>(v) ? map<16>(block, src, dst, len, rule, lanes) : map_singly(src, dst, len, rule);
    return met_negative;
}

// The half-angle formula. The larger part is a square root and the smaller comes from it by division, so that no
// difference of nearly equal numbers occurs.
template <class Real>
Complex<Real> principal_root(Complex<Real> z) {
    const auto [a, b] = Real{0.5} * z;
    if (a != a || b != b) return {a + b, a + b};
    if (a == 0) return {std::sqrt(std::fabs(b)), b < 0 ? -std::sqrt(-b) : std::sqrt(b)};
    const Real larger = std::sqrt(std::fabs(a) + std::sqrt(a * a + b * b));
    if (a > 0) return {larger, b / larger};
    const Real im = b < 0 ? -larger : larger;
    return {b / im, im};
}

void complex_roots(Variant, const Vek16sc* src, Vek16sc* dst, int len, VekScaleFactor sf) {
    const Extended multiplier = scale_multiplier<double>(sf);
    map_singly(src, dst, len, [=](Vek16sc z) {
        return map_parts(multiplier * principal_root(parts_as<Extended>(z)), round_to_even<i16, Extended>);
    });
}

// Past these no part of a root is other than 0, or than saturated.
constexpr int least_zero_sf = 9, least_unsaturated_sf = -23;

void complex_roots_by_class(Variant v, const Vek16sc* src, Vek16sc* dst, int len, VekScaleFactor sf) {
    if (sf >= least_zero_sf) return static_cast<void>(zero(dst, len));
    if (sf == 0) {
        if (const auto kernel = kernels::ownveksSqrt_16sc_ASM_ZR[v]) return kernel(src, dst, len);
    }
    const auto& of_class =
        sf < least_unsaturated_sf ? kernels::ownveksSqrt_16sc_ASM_SF_S : kernels::ownveksSqrt_16sc_ASM_SF;
    if (const auto kernel = of_class[v]) return kernel(src, dst, len, sf);
    complex_roots(v, src, dst, len, sf);
}

// The same formula with an element in each lane. A zero part, like a modulus out of range, is left to `rule`.
template <class Real>
void packed_complex_roots(const Complex<Real>* src, Complex<Real>* dst, int len, const auto& rule) {
    const auto lanes = [](auto z, auto, auto& root) {
        const auto a = z.re / 2, b = z.im / 2, power = a * a + b * b;
        if (any_lane(a * b == 0) || !all_normal<Real>(power) || !all_normal<Real>(4 * power)) return false;
        const auto larger = square_roots(magnitude(a) + square_roots(power)), smaller = magnitude(b) / larger;
        root = {a > 0 ? larger : smaller, with_sign_of(a > 0 ? smaller : larger, b)};
        return true;
    };
    walk_by_parts(
        Operand{src}, Operand{src}, dst, len, [&](auto z, auto) { return rule(z); }, lanes);
}

template <std::floating_point Real>
void complex_roots(Variant v, const Complex<Real>* src, Complex<Real>* dst, int len) {
    const bool at_24_bits = v == Variant::m6 && std::same_as<Real, float>;
    const u32 control_word = at_24_bits ? vek_set_rcpc_fpu(x87::precision_24, x87::precision_field) : 0;
    const auto rule = [=](Complex<Real> z) {
        if (!has_packed<Real>(v)) return parts_as<Real>(principal_root(parts_as<Extended>(z)));
        if (z.im == 0) z.im = 0;  // these work from |im|
        const bool in_range = std::isnormal((z.re * z.re + z.im * z.im) / 4);
        return in_range ? principal_root(z) : parts_as<Real>(principal_root(parts_as<Extended>(z)));
    };
    has_packed<Real>(v) ? packed_complex_roots(src, dst, len, rule) : map_singly(src, dst, len, rule);
    if (at_24_bits) vek_set_cw_fpu(control_word);
}

// The elements of a variant that has no kernel.
template <class T>
int elements(Variant v, const T* src, T* dst, int len, VekScaleFactor sf) {
    if constexpr (std::integral<T>) {
        return integer_roots(v, src, dst, len, sf);
    } else if constexpr (std::floating_point<T>) {
        return real_roots(v, src, dst, len);
    } else if constexpr (std::integral<Part<T>>) {
        return report_of([&] { return complex_roots(v, src, dst, len, sf); });
    } else {
        return report_of([&] { return complex_roots(v, src, dst, len); });
    }
}

template <class T>
Status roots(Variant v, const T* src, T* dst, int len, VekScaleFactor sf, const auto& kernels) {
    VEKS_TRY(check(len, src, dst));
    const auto kernel = kernels[v];
    const int met_negative = report_of([&] {
        if (!kernel) return elements(v, src, dst, len, sf);
        if constexpr (std::integral<Part<T>>) {
            return report_of([&] { return call_kernel(kernel, src, dst, len, sf); });
        } else {
            return report_of([&] { return call_kernel(kernel, src, dst, len); });
        }
    });
    return reported(met_negative, Status::negative_root);
}

}  // namespace
}  // namespace veks

VEKS_SQUARE_ROOT_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_SQUARE_ROOTS(VEKS_DEFINE)
