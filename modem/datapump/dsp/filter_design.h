// Filter design at compile time. Frequencies are in Hz; designs are made in floating point and then quantised.
#pragma once

#include <array>

#include "modem/common/const_math.h"
#include "modem/common/fixed_point.h"

namespace k41::pump::design {

using cmath::pi;

template <std::size_t N>
using Taps = std::array<double, N>;

constexpr double angle(double hz, double rate) { return 2 * pi * hz / rate; }

// Taps from an impulse response, which is asked for at times (in samples) on either side of the centre.
template <std::size_t N, class Response>
constexpr Taps<N> centred(Response response) {
    Taps<N> taps{};
    for (std::size_t i = 0; i < N; ++i) taps[i] = response(static_cast<double>(i) - (N - 1) / 2.0);
    return taps;
}

template <class Tap, std::size_t N>
constexpr double gain_at(const std::array<Tap, N>& taps, double hz, double rate) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < N; ++i) {
        re += taps[i] * cmath::cos(angle(hz, rate) * static_cast<double>(i));
        im += taps[i] * cmath::sin(angle(hz, rate) * static_cast<double>(i));
    }
    return cmath::sqrt(re * re + im * im);
}

template <std::size_t N>
constexpr Taps<N> scaled(Taps<N> taps, double factor) {
    for (double& tap : taps) tap *= factor;
    return taps;
}

template <std::size_t N>
constexpr Taps<N> with_gain(const Taps<N>& taps, double gain, double hz = 0, double rate = 1) {
    return scaled(taps, gain / gain_at(taps, hz, rate));
}

template <class Tap = i16, std::size_t N>
constexpr std::array<Tap, N> quantised(const Taps<N>& taps, int fraction_bits = 15) {
    std::array<Tap, N> fixed{};
    for (std::size_t i = 0; i < N; ++i) fixed[i] = to_fixed<Tap>(taps[i], fraction_bits);
    return fixed;
}

constexpr double bessel_i0(double x) {
    double term = 1, sum = 1;
    for (int k = 1; term > 1e-12 * sum; ++k) sum += term *= x * x / (4.0 * k * k);
    return sum;
}

// A beta of 3.4 gives a stop band 40 dB down, 5.7 gives 60 dB, 7.9 gives 80 dB.
template <std::size_t N>
constexpr Taps<N> kaiser_windowed(Taps<N> taps, double beta) {
    const double peak = bessel_i0(beta);
    for (std::size_t i = 0; i < N; ++i) {
        const double x = 2.0 * static_cast<double>(i) / (N - 1) - 1;
        taps[i] *= bessel_i0(beta * cmath::sqrt(1 - x * x)) / peak;
    }
    return taps;
}

// A windowed sinc of unit gain, 6 dB down at the cut-off.
template <std::size_t N>
constexpr Taps<N> low_pass(double cutoff, double rate, double beta) {
    return with_gain(kaiser_windowed(centred<N>([=](double t) { return cmath::sinc(2 * cutoff / rate * t); }), beta),
                     1);
}

template <std::size_t N>
constexpr Taps<N> band_pass(double low, double high, double rate, double beta) {
    const double centre = (low + high) / 2;
    const auto response = [=](double t) {
        return cmath::sinc((high - low) / rate * t) * cmath::cos(angle(centre, rate) * t);
    };
    return with_gain(kaiser_windowed(centred<N>(response), beta), 1, centre, rate);
}

// The root-raised-cosine pulse at `t` symbols from its centre; its energy is 1.
constexpr double root_raised_cosine_at(double t, double roll_off) {
    const double x = 4 * roll_off * t;
    if (cmath::abs(t) < 1e-9) return 1 - roll_off + 4 * roll_off / pi;
    if (cmath::abs(1 - x * x) < 1e-9) {
        const double a = pi / (4 * roll_off);
        return roll_off / cmath::sqrt(2) * ((1 + 2 / pi) * cmath::sin(a) + (1 - 2 / pi) * cmath::cos(a));
    }
    return (cmath::sin(pi * t * (1 - roll_off)) + x * cmath::cos(pi * t * (1 + roll_off))) / (pi * t * (1 - x * x));
}

// Its gain is about `samples_per_symbol`.
template <std::size_t N>
constexpr Taps<N> root_raised_cosine(double samples_per_symbol, double roll_off) {
    return centred<N>([=](double t) { return root_raised_cosine_at(t / samples_per_symbol, roll_off); });
}

// 1 + c1 z^-1 + c2 z^-2: the numerator or the denominator of a biquad.
struct Quadratic {
    double c1, c2;

    constexpr double gain_at(double hz, double rate) const { return design::gain_at(Taps<3>{1, c1, c2}, hz, rate); }
};

// With a conjugate pair of roots at that frequency and radius.
constexpr Quadratic roots_at(double hz, double rate, double radius = 1) {
    return {-2 * radius * cmath::cos(angle(hz, rate)), radius * radius};
}

}  // namespace k41::pump::design
