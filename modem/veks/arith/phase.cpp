// The x87 variants call the standard arc tangent. The packed ones fold the point into the first octant and use a
// rational approximation, on blocks of four; the last len % 4 elements take another road, with slightly other results.
#include "modem/veks/arith/phase.h"

#include <numbers>

#include "modem/veks/core/scaling.h"

namespace veks {
namespace {

template <class Real>
constexpr Real pi = std::numbers::pi_v<Real>;

template <class T>
struct Points {
    const T* re;
    const T* im;
    int stride;

    Points(const T* real_parts, const T* imaginary_parts) : re(real_parts), im(imaginary_parts), stride(1) {}
    explicit Points(const Complex<T>* pairs)
        : re(reinterpret_cast<const T*>(pairs)), im(pairs ? re + 1 : nullptr), stride(2) {}
};

// dst[i] = in_block(re, im), or in_tail(re, im) for the last len % 4.
template <class T, class D>
Status each_point(Points<T> points, D* dst, int len, const auto& in_block, const auto& in_tail) {
    VEKS_TRY(check(len, points.re, points.im, dst));
    for (std::ptrdiff_t i = 0; i < len; ++i) {
        const T re = load(points.re + i * points.stride), im = load(points.im + i * points.stride);
        store(dst + i, static_cast<D>(i < len - len % 4 ? in_block(re, im) : in_tail(re, im)));
    }
    return Status::ok;
}

template <class Real, class Coefficient, int count>
Real polynomial(const Coefficient (&highest_first)[count], Real x) {
    Real sum = highest_first[0];
    for (int i = 1; i < count; ++i) sum = sum * x + highest_first[i];
    return sum;
}

// The arc tangent on [0, 1], to 3e-9, 6e-10 and 4e-15.
float single_arctan(float z) {
    static constexpr float p[] = {0.00856118929f, 0.280504555f, 1.12023401f, 1};
    static constexpr float q[] = {0.0490175895f, 0.565030992f, 1.45356715f, 1};
    return polynomial(p, z * z) * z / polynomial(q, z * z);
}

Extended tail_arctan(Extended z) {
    static constexpr double p[] = {0.020972123400173001, 0.14563069811407553, 0.16929808076717057,
                                   1.1139321843993106e-09};
    static constexpr double q[] = {0.025449373192319054, 0.29026068650631842, 0.74162391130909433, 0.50789449903101636};
    return z - z * polynomial(p, z * z) / polynomial(q, z * z);
}

double double_arctan(double z) {
    static constexpr double p[] = {0.00094148351735636306, 0.020223169232592816, 0.10477690485043023,
                                   0.18615749847026156,    0.10446061975454465,  8.6230699982890549e-16};
    static constexpr double q[] = {0.001063583575029237, 0.030253417424014557, 0.22195595522024278,
                                   0.62792517112745005,  0.74650161091797129,  0.31338185926454071};
    return z - z * polynomial(p, z * z) / polynomial(q, z * z);
}

// The angle from an arc tangent on [0, 1]. Unlike the standard function it gives +0 for every pair of zeros, and for
// a finite imaginary part beside +infinity.
template <class Real>
Real unfolded(Real (*arctan)(Real), std::type_identity_t<Real> re, std::type_identity_t<Real> im) {
    if (re != re || im != im) return re + im;
    const Real a = std::fabs(re), b = std::fabs(im);
    if ((a == 0 && b == 0) || (re > 0 && std::isinf(a) && !std::isinf(b))) return 0;
    Real angle = std::isinf(a) && std::isinf(b) ? pi<Real> / 4 : b > a ? pi<Real> / 2 - arctan(a / b) : arctan(b / a);
    if (re < 0) angle = pi<Real> - angle;
    return std::copysign(angle, im);
}

double standard_angle(double re, double im) { return std::atan2(im, re); }
Extended x87_angle(Extended re, Extended im) { return re == 0 && im == 0 ? 0 : std::atan2(im, re); }

// Exact at multiples of pi/4, and up to 0.07 radian out between them.
template <class Real>
Real Arctan2(float y, float x) {
    if (x == 0 && y == 0) return 0;
    constexpr auto quarter = static_cast<Real>(pi<double> / 4), three_quarters = static_cast<Real>(3 * pi<double> / 4);
    const Real g = std::fabs(y) + static_cast<Real>(1e-10);
    const Real angle =
        x >= 0 ? quarter - quarter * ((x - g) / (x + g)) : three_quarters - quarter * ((x + g) / (g - x));
    return y < 0 ? -angle : angle;
}

template <class T, std::floating_point D>
Status phases(Variant v, Points<T> points, D* dst, int len) {
    if (!has_packed<D>(v)) return each_point(points, dst, len, standard_angle, standard_angle);
    const auto in_block = [](D re, D im) {
        if constexpr (std::same_as<D, float>)
            return unfolded(single_arctan, re, im);
        else
            return unfolded(double_arctan, re, im);
    };
    const auto in_tail = [](T re, T im) {
        return std::same_as<T, float> ? unfolded(tail_arctan, re, im) : x87_angle(re, im);
    };
    return each_point(points, dst, len, in_block, in_tail);
}

// Whole radians need no more than the coarse arc tangent.
template <class T>
Status whole_radians(Variant v, bool packed, Points<T> points, T* dst, int len) {
    const auto coarse = [=](T re, T im) {
        const auto x = static_cast<float>(re), y = static_cast<float>(im);
        return packed ? round_to_even<i16>(Arctan2<float>(y, x)) : round_away<i16>(v, Arctan2<Extended>(y, x));
    };
    const auto in_tail = [=](T re, T im) { return packed ? round_to_even<i16>(x87_angle(re, im)) : coarse(re, im); };
    return each_point(points, dst, len, coarse, in_tail);
}

template <std::integral T>
Status scaled_phases(Variant v, Points<T> points, T* dst, int len, VekScaleFactor sf) {
    using Real = std::conditional_t<std::same_as<T, i16>, float, double>;
    constexpr int least_packed_sf = -28;
    const bool packed = has_packed<Real>(v) && sf >= least_packed_sf;
    if (sf == 0) return whole_radians(v, packed, points, dst, len);
    if (!packed) {
        const Extended multiplier = scale_multiplier<double>(sf);
        const auto rule = [=](T re, T im) { return round_away<T>(v, standard_angle(re, im) * multiplier); };
        return each_point(points, dst, len, rule, rule);
    }
    const auto scaled = [multiplier = scale_multiplier<Real>(sf)](Real x) { return round_to_even<T>(x * multiplier); };
    if constexpr (std::same_as<T, i16>) {
        const auto rule = [=](T re, T im) { return scaled(unfolded(single_arctan, re, im)); };
        return each_point(points, dst, len, rule, rule);
    } else {
        return each_point(
            points, dst, len, [=](T re, T im) { return scaled(unfolded(double_arctan, re, im)); },
            [=](T re, T im) { return scaled(static_cast<double>(x87_angle(re, im))); });
    }
}

}  // namespace
}  // namespace veks

VEKS_PHASES(VEKS_DEFINE)
