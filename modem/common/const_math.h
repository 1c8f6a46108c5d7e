// Elementary functions that work at compile time, so that filters and tables come from their formulas. They reduce
// the argument and sum a series in extended precision; the results are good to the last bit or two of a double.
#pragma once

#include <numbers>

#include "modem/common/types.h"

namespace k41::cmath {

inline constexpr double pi = std::numbers::pi;

constexpr double abs(double x) { return x < 0 ? -x : x; }
constexpr i64 round(double x) { return static_cast<i64>(x < 0 ? x - 0.5 : x + 0.5); }

constexpr i64 floor(double x) {
    const auto whole = static_cast<i64>(x);
    return static_cast<double>(whole) > x ? whole - 1 : whole;
}

constexpr double sin(double x) {
    const i64 half_turns = round(x / pi);
    const long double angle = x - half_turns * std::numbers::pi_v<long double>;
    long double term = angle, sum = angle;
    for (int n = 2; n < 24; n += 2) sum += term *= -angle * angle / (n * (n + 1));
    return static_cast<double>(half_turns % 2 ? -sum : sum);
}

constexpr double cos(double x) { return sin(x + pi / 2); }
constexpr double tan(double x) { return sin(x) / cos(x); }

// sin(pi x) / (pi x)
constexpr double sinc(double x) { return abs(x) < 1e-12 ? 1 : sin(pi * x) / (pi * x); }

constexpr double sqrt(double x) {
    if (x <= 0) return 0;
    long double root = x < 1 ? 1 : x;
    for (long double next = (root + x / root) / 2; next < root; next = (root + x / root) / 2) root = next;
    return static_cast<double>(root);
}

constexpr double exp(double x) {
    i64 octaves = round(x / std::numbers::ln2);
    const long double rest = x - octaves * std::numbers::ln2_v<long double>;
    long double term = 1, sum = 1;
    for (int n = 1; n < 18; ++n) sum += term *= rest / n;
    for (; octaves > 0; --octaves) sum *= 2;
    for (; octaves < 0; ++octaves) sum /= 2;
    return static_cast<double>(sum);
}

// x must be positive.
constexpr double log(double x) {
    int octaves = 0;
    for (; x > 1.5; x /= 2) ++octaves;
    for (; x < 0.75; x *= 2) --octaves;
    const long double z = (x - 1.0L) / (x + 1.0L);
    long double power = z, sum = z;
    for (int n = 3; n < 30; n += 2) sum += (power *= z * z) / n;
    return static_cast<double>(2 * sum + octaves * std::numbers::ln2_v<long double>);
}

constexpr double log2(double x) { return log(x) / std::numbers::ln2; }
constexpr double log10(double x) { return log(x) / std::numbers::ln10; }
constexpr double pow(double base, double exponent) { return exp(exponent * log(base)); }

constexpr double atan(double x) {
    // Halve the angle until the series converges quickly.
    if (abs(x) > 0.2) return 2 * atan(x / (1 + sqrt(1 + x * x)));
    long double power = x, sum = x;
    for (int n = 3; n < 30; n += 2) sum += (power *= -x * x) / n;
    return static_cast<double>(sum);
}

// The amplitude ratio of a level in decibels.
constexpr double from_db(double db) { return pow(10, db / 20); }

}  // namespace k41::cmath
