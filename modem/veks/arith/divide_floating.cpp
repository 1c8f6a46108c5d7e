// Floating-point division. x / 0 is the infinity of x's sign, whichever zero it is; 0 / 0 and a complex z / 0 are NaN.
#include "modem/veks/arith/add_multiply.h"
#include "modem/veks/arith/divide.h"
#include "modem/veks/core/lanes.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/core/walker.h"

namespace veks {
namespace {

// The x87 comparison finds a NaN equal to zero, so the x87 variants take a NaN divisor for a zero one.
template <std::floating_point T>
bool compares_equal_to_zero(T x) {
    return !(x < 0 || x > 0);
}

// Each returns whether a divisor was zero.
template <std::floating_point T>
int quotients(Variant v, Operand<T> divisors, Operand<T> dividends, T* dst, int len) {
    const bool packed = has_packed<T>(v);
    const T in_place_of_zero = packed && std::same_as<T, double> ? default_nan<T> : T{0};  // w7's doubles give NaN
    constexpr T infinity = std::numeric_limits<T>::infinity();
    bool met_zero = false;
    const auto rule = [&](T divisor, T dividend) {
        if (!packed && compares_equal_to_zero(divisor)) {
            met_zero = true;
            return dividend > 0 ? infinity : dividend == 0 ? default_nan<T> : -infinity;
        }
        if (divisor == 0) {
            met_zero = true;
            divisor = in_place_of_zero;
        }
        return packed ? dividend / divisor : static_cast<T>(extended(dividend) / divisor);
    };
    if (packed) {
        constexpr int block = 8;
        walk<16>(block, divisors, dividends, dst, len, rule, [&met_zero, in_place_of_zero](Register x, Register y) {
            const auto is_zero = as<RealLanes<T>>(x) == 0;
            if (any_lane(is_zero)) met_zero = true;
            return as<RealLanes<T>>(y) / (is_zero ? in_place_of_zero : as<RealLanes<T>>(x));
        });
    } else {
        walk_singly(divisors, dividends, dst, 0, len, rule);
    }
    return met_zero;
}

// numerator(conj z) / |z|^2. The packed variants work in the element's precision while |z|^2 fits it; the extended
// format has room for any.
template <class Real>
Complex<Real> over_power(Variant v, Complex<Real> z, const auto& numerator) {
    const auto power = [](auto w) { return w.re * w.re + w.im * w.im; };
    const auto in_precision_of = [&](auto w) { return parts_as<Real>(1 / power(w) * numerator(conjugate(w))); };
    return has_packed<Real>(v) && std::isnormal(power(z)) ? in_precision_of(z) : in_precision_of(parts_as<Extended>(z));
}

// |z|^2 compares equal to zero: z is zero, or in the x87 variants, where |z|^2 is NaN, has a NaN part.
template <ComplexElement T>
bool has_no_power(Variant v, T z) {
    return z == T{} || (!has_packed<T>(v) && (std::isnan(z.re) || std::isnan(z.im)));
}

template <ComplexElement T>
int quotients(Variant v, Operand<T> divisors, Operand<T> dividends, T* dst, int len) {
    bool met_zero = false;
    const auto rule = [&](T divisor, T dividend) {
        if (has_no_power(v, divisor)) {
            met_zero = true;
            return T{default_nan<Part<T>>, default_nan<Part<T>>};
        }
        return over_power(v, divisor, [=]<class Real>(Complex<Real> w) { return w * parts_as<Real>(dividend); });
    };
    const auto lanes = [](auto x, auto y, auto& result) {
        const auto power = x.re * x.re + x.im * x.im;
        if (!all_normal<Part<T>>(power)) return false;
        result = 1 / power * (conjugate(x) * y);
        return true;
    };
    has_packed<T>(v) ? walk_by_parts(divisors, dividends, dst, len, rule, lanes)
                     : walk_singly(divisors, dividends, dst, 0, len, rule);
    return met_zero;
}

}  // namespace
}  // namespace veks

VEKS_FLOATING_DIVISION_KERNELS(VEKS_DEFINE_KERNEL)

namespace veks {
namespace {

template <class T>
Status divide(Variant v, const T* divisors, const T* dividends, T* dst, int len) {
    return divide_vectors(v, divisors, dividends, dst, len,
                          [&] { return quotients(v, Operand{divisors}, Operand{dividends}, dst, len); });
}

// The x87 variants take a zero dividend, or a NaN, for +0.
Status divide_into(Variant v, const float* divisors, float val, float* dst, int len) {
    VEKS_TRY(check(len, divisors, dst));
    const auto kernel = kernels::ownveksDivCRev_32f[v];
    if (!has_hzb(v) && compares_equal_to_zero(val)) val = 0;
    const int met_zero =
        kernel ? kernel(divisors, &val, dst, len) : quotients(v, Operand{divisors}, Constant(val).operand(), dst, len);
    return reported(met_zero, Status::zero_divisor);
}

template <class T>
T reciprocal(Variant v, T x) {
    if constexpr (ComplexElement<T>) {
        T inverse = over_power(v, x, [](auto w) { return w; });
        // The packed variants negate by subtracting from zero, which leaves a zero imaginary part +0.
        if (has_packed<T>(v) && x.im == 0) inverse.im = 0;
        return inverse;
    } else {
        return has_packed<T>(v) ? 1 / x : static_cast<T>(1 / extended(x));
    }
}

// Every variant refuses a NaN constant as it refuses a zero.
template <class T>
Status divide_by(Variant v, T val, const T* src, T* dst, int len) {
    VEKS_TRY(check(len, src, dst));
    if constexpr (ComplexElement<T>) {
        if (val == T{} || std::isnan(val.re) || std::isnan(val.im)) return Status::division_by_zero;
    } else {
        if (compares_equal_to_zero(val)) return Status::division_by_zero;
    }
    return multiply_by_constant(v, reciprocal(v, val), src, dst, len);
}

}  // namespace
}  // namespace veks

VEKS_FLOATING_DIVISION(VEKS_DEFINE)
