// The x87 variants call the standard arc tangent. The packed ones fold the point into the first octant and use a
// rational approximation, on blocks of four; the last len % 4 elements take another road, with slightly other results.
#include "modem/veks/arith/phase.h"

#include <numbers>

#include "modem/veks/core/lanes.h"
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

    Complex<T> operator[](std::ptrdiff_t i) const { return {load(re + i * stride), load(im + i * stride)}; }
};

constexpr int block = 4;

template <class T, class D>
void each_point(Points<T> points, D* dst, int from, int to, const auto& rule) {
    for (int i = from; i < to; ++i) store(dst + i, static_cast<D>(rule(points[i].re, points[i].im)));
}

// Whole blocks go through `lanes`, a register of Real at a time; the last len % 4 points through `in_tail`.
template <class Real, class T, class D>
void in_blocks(Points<T> points, D* dst, int len, const auto& lanes, const auto& in_tail) {
    constexpr int step = sizeof(Register) / sizeof(Real);
    const int tail = len - len % block;
    for (int i = 0; i < tail; i += step) {
        RealLanes<Real> re{}, im{};
#pragma GCC unroll 4
        for (int lane = 0; lane < step; ++lane) {
            re[lane] = static_cast<Real>(points[i + lane].re);
            im[lane] = static_cast<Real>(points[i + lane].im);
        }
        store_register<step * sizeof(D)>(dst + i, as<Register>(lanes(re, im)));
    }
    each_point(points, dst, tail, len, in_tail);
}

// From here on, `Real` is a number or lanes of numbers.
template <class Real, class Coefficient, int count>
Real polynomial(const Coefficient (&highest_first)[count], Real x) {
    Real sum = highest_first[0] * x + highest_first[1];
    for (int i = 2; i < count; ++i) sum = sum * x + highest_first[i];
    return sum;
}

// The arc tangent on [0, 1], to 3e-9, 6e-10 and 4e-15.
F32x4 arctan(F32x4 z) {
    static constexpr float p[] = {0.00856118929f, 0.280504555f, 1.12023401f, 1};
    static constexpr float q[] = {0.0490175895f, 0.565030992f, 1.45356715f, 1};
    return polynomial(p, z * z) * z / polynomial(q, z * z);
}

Extended arctan(Extended z) {
    static constexpr double p[] = {0.020972123400173001, 0.14563069811407553, 0.16929808076717057,
                                   1.1139321843993106e-09};
    static constexpr double q[] = {0.025449373192319054, 0.29026068650631842, 0.74162391130909433, 0.50789449903101636};
    return z - z * polynomial(p, z * z) / polynomial(q, z * z);
}

F64x2 arctan(F64x2 z) {
    static constexpr double p[] = {0.00094148351735636306, 0.020223169232592816, 0.10477690485043023,
                                   0.18615749847026156,    0.10446061975454465,  8.6230699982890549e-16};
    static constexpr double q[] = {0.001063583575029237, 0.030253417424014557, 0.22195595522024278,
                                   0.62792517112745005,  0.74650161091797129,  0.31338185926454071};
    return z - z * polynomial(p, z * z) / polynomial(q, z * z);
}

// The angle from an arc tangent on [0, 1]. Unlike the standard function it gives +0 for every pair of zeros, and for
// a finite imaginary part beside +infinity.
template <class Number, class Real>
Real unfolded(Real re, Real im, Number half_turn = pi<Number>) {
    constexpr Number infinity = std::numeric_limits<Number>::infinity();
    const Real a = magnitude(re), b = magnitude(im);
    const Real larger = b > a ? b : a, smaller = b > a ? a : b;
    Real angle = smaller == infinity ? pi<Number> / 4 : arctan(smaller / larger);
    angle = b > a ? pi<Number> / 2 - angle : angle;
    angle = re < 0 ? half_turn - angle : angle;
    angle = (larger == 0 || (re == infinity && b < infinity)) ? Real{} : with_sign_of(angle, im);
    return (re != re || im != im) ? re + im : angle;
}

double standard_angle(double re, double im) { return std::atan2(im, re); }
Extended x87_angle(Extended re, Extended im) { return re == 0 && im == 0 ? 0 : std::atan2(im, re); }

// Exact at multiples of pi/4, and up to 0.07 radian out between them.
template <class Number, class Real>
Real Arctan2(Real y, Real x) {
    constexpr auto quarter = static_cast<Number>(pi<double> / 4);
    constexpr auto three_quarters = static_cast<Number>(3 * pi<double> / 4);
    const Real g = magnitude(y) + static_cast<Number>(1e-10);
    const Real angle =
        x >= 0 ? quarter - quarter * ((x - g) / (x + g)) : three_quarters - quarter * ((x + g) / (g - x));
    return (x == 0 && y == 0) ? Real{} : y < 0 ? -angle : angle;
}

Extended coarse_angle(float re, float im) { return Arctan2<Extended, Extended>(im, re); }

template <class T, std::floating_point D>
void phases_of(Variant v, Points<T> points, D* dst, int len) {
    const auto lanes = [](auto re, auto im) { return unfolded<D>(re, im); };
    const auto in_tail = [](T re, T im) {
        return std::same_as<T, float> ? unfolded<Extended, Extended>(re, im, pi<float>) : x87_angle(re, im);
    };
    has_packed<D>(v) ? in_blocks<D>(points, dst, len, lanes, in_tail) : each_point(points, dst, 0, len, standard_angle);
}

template <class T>
Register rounded(F32x4 x) {
    return from_32_bits<T>(to_integers(x, I32x4{}));
}

// Whole radians need no more than the coarse arc tangent.
template <class T>
void packed_whole_radians(Points<T> points, T* dst, int len) {
    in_blocks<float>(
        points, dst, len, [](F32x4 re, F32x4 im) { return rounded<T>(Arctan2<float>(im, re)); },
        [](T re, T im) { return round_to_even<T>(x87_angle(re, im)); });
}

void packed_scaled_phases(Points<i16> points, i16* dst, int len, float multiplier) {
    const auto lanes = [=](F32x4 re, F32x4 im) { return rounded<i16>(unfolded<float>(re, im) * multiplier); };
    in_blocks<float>(points, dst, len, lanes,
                     [=](float re, float im) { return as<I16x8>(lanes(F32x4{} + re, F32x4{} + im))[0]; });
}

void packed_scaled_phases(Points<i32> points, i32* dst, int len, double multiplier) {
    in_blocks<double>(
        points, dst, len,
        [=](F64x2 re, F64x2 im) { return to_integers(unfolded<double>(re, im) * multiplier, F64x2{}); },
        [=](i32 re, i32 im) { return round_to_even<i32>(static_cast<double>(x87_angle(re, im) * multiplier)); });
}

}  // namespace
}  // namespace veks

VEKS_PHASE_KERNELS(VEKS_DEFINE_KERNEL)

namespace veks {
namespace {

template <class T, class D>
Status phases(Variant v, Points<T> points, D* dst, int len, const auto& kernels, auto... arguments) {
    VEKS_TRY(check(len, points.re, points.im, dst));
    const auto kernel = kernels[v];
    kernel ? kernel(arguments...) : phases_of(v, points, dst, len);
    return Status::ok;
}

// `call` gives a kernel the routine's arguments, and the scale if it takes one.
template <std::integral T>
Status scaled_phases(Variant v, Points<T> points, T* dst, int len, VekScaleFactor sf, const auto& whole_radians,
                     const auto& scaled, const auto& call) {
    VEKS_TRY(check(len, points.re, points.im, dst));
    using Real = std::conditional_t<std::same_as<T, i16>, float, double>;
    constexpr int least_packed_sf = -28;
    if (whole_radians[v] && sf >= least_packed_sf) {
        sf == 0 ? call(whole_radians[v]) : call(scaled[v], static_cast<float>(scale_multiplier<Real>(sf)));
        return Status::ok;
    }
    const Extended multiplier = scale_multiplier<double>(sf);
    each_point(points, dst, 0, len, [=](T re, T im) {
        return round_away<T>(v, sf == 0 ? coarse_angle(re, im) : standard_angle(re, im) * multiplier);
    });
    return Status::ok;
}

}  // namespace
}  // namespace veks

// clang-format off
VEKS_PHASES(VEKS_DEFINE)
VEKS_COARSE_PHASE(VEKS_DEFINE_RETURNING)
