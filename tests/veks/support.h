// What the library's tests share: numbers wide enough to hold any element exactly, and the choice of variant.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <complex>
#include <functional>
#include <random>
#include <vector>

#include "modem/veks/core/lane_width.h"
#include "modem/veks/variants.h"

// The named routine of the variant `v`.
#define OF(v, name) (veks::PerVariant{px_##name, m6_##name, a6_##name, w7_##name}[v])

// The same as a member of a record that has a `v`, for code that serves both real and complex routines.
#define MEMBER(member, name) decltype(&px_##name) member = OF(v, name);

#define IN_EVERY_VARIANT(Suite) \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(test::variants), [](auto p) { return test::name_of(p.param); })

void PrintTo(VekStatusCode status, std::ostream* out);

template <class T>
void PrintTo(const VekComplex<T>& z, std::ostream* out) {
    *out << '(' << z.re << ',' << z.im << ')';
}

namespace test {

using veks::Status;
using veks::Variant;
using enum Variant;

using Real = long double;
using Number = std::complex<Real>;
using Numbers = std::vector<Number>;
using Random = std::mt19937_64;

inline constexpr Variant variants[] = {px, m6, a6, w7};
inline std::string name_of(Variant v) { return veks::PerVariant{"px", "m6", "a6", "w7"}[v]; }

// Runs `check` in 128-bit lanes and, where the processor has them, in 256-bit ones, which it leaves in use.
inline void in_each_lane_width(const auto& check) {
    for (const bool wide : {false, true}) {
        veks::use_wide_lanes(wide);
        if (wide && !veks::wide_lanes) break;
        SCOPED_TRACE(wide ? "256-bit lanes" : "128-bit lanes");
        check();
    }
}

class VariantTest : public testing::TestWithParam<Variant> {
protected:
    const Variant v = GetParam();
    Random random{1};
};

template <class T>
Number number(T x) {
    if constexpr (veks::ComplexElement<T>)
        return {static_cast<Real>(x.re), static_cast<Real>(x.im)};
    else
        return static_cast<Real>(x);
}

template <class T>
Numbers numbers(const std::vector<T>& elements) {
    Numbers result;
    for (const T x : elements) result.push_back(number(x));
    return result;
}

inline Number each_part(Number z, const auto& function) { return {function(z.real()), function(z.imag())}; }

// Whole numbers of magnitude up to `peak`.
template <class T>
std::vector<T> noise(Random& random, int len, i64 peak) {
    const auto part = [&](auto zero) {
        return static_cast<decltype(zero)>(static_cast<i64>(random() % (2 * peak + 1)) - peak);
    };
    std::vector<T> result(len);
    for (T& x : result) x = veks::map_parts(x, part);
    return result;
}

// x * 2^-sf, for any sf.
Real times_scale(Real x, VekScaleFactor sf);

// The scale-factor rule, by way of floating point.
template <std::integral T>
Number scaled(Number z, VekScaleFactor sf) {
    return each_part(z, [=](Real x) {
        return std::clamp<Real>(std::nearbyint(times_scale(x, sf)), veks::lowest<T>, veks::highest<T>);
    });
}

// The larger of the two parts' differences.
Real distance(Number a, Number b);
Real distance(const Numbers& a, const Numbers& b);

// Fails each of the operation's allocations in turn: it must report that and keep nothing. Then lets it succeed.
void fail_each_allocation(const std::function<Status()>& operation);

}  // namespace test
