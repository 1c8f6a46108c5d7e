// The notches of the notch-ratio detectors: zeros on the unit circle at the tone, poles just inside them.
#pragma once

#include "modem/datapump/dsp/filter_design.h"
#include "modem/datapump/dsp/filters.h"

namespace k41::pump {

// Gives three zero coefficients, then two pole coefficients with their signs turned, for a filter
// that adds all five products. One is 32767, and the middle terms can come near twice that, so
// they need more than 16 bits. For 2100 Hz at 9600 the angle is 78.75 degrees, which gives 32767,
// -12785, 32767, 11507, -26541; the last is 0.9 squared.
constexpr NotchCoefs notch_at(double hz, double rate, double pole_radius = 0.9) {
    const auto fixed = [](double c) { return static_cast<i32>(cmath::round(32767 * c)); };
    const design::Quadratic zeros = design::roots_at(hz, rate), poles = design::roots_at(hz, rate, pole_radius);
    return {fixed(1), fixed(zeros.c1), fixed(1), fixed(-poles.c1), fixed(-poles.c2)};
}

// One section of a BiquadPairFilter.
constexpr BiquadPairCoefs::Section pair_section(double zero_hz, double pole_hz, double pole_radius, double rate) {
    const design::Quadratic zeros = design::roots_at(zero_hz, rate),
                            poles = design::roots_at(pole_hz, rate, pole_radius);
    // Zeros on the unit circle have an outer coefficient of 1, so only c1 is stored. Q30 holds -2
    // up to just below 2, enough for c1 unless the zero lies at half the sample rate. The poles'
    // c2 goes before their c1, unlike in NotchCoefs.
    return {to_fixed<i32>(zeros.c1, 30), to_fixed<i32>(-poles.c2, 30), to_fixed<i32>(-poles.c1, 30)};
}

// clang-format off
// The first three together cover the dial-tone band; the outer two have their poles pulled outwards from it.
inline constexpr NotchCoefs p1notch_300  = {32767, -64275, 32767, 58547, -26541};
// Poles at 0.8 lie further from the zeros than the default 0.9, which makes this notch about twice
// as wide.
inline constexpr NotchCoefs p1notch_475  = notch_at(475, 9600, 0.8);
inline constexpr NotchCoefs p1notch_650  = {32767, -59623, 32767, 52723, -26541};

inline constexpr NotchCoefs p1notch_390  = notch_at(390, 9600);
inline constexpr NotchCoefs p1notch_600  = notch_at(600, 9600);
inline constexpr NotchCoefs p1notch_1100 = notch_at(1100, 9600);
inline constexpr NotchCoefs p1notch_1270 = notch_at(1270, 9600);
inline constexpr NotchCoefs p1notch_1300 = notch_at(1300, 9600);
inline constexpr NotchCoefs p1notch_1650 = notch_at(1650, 9600);
inline constexpr NotchCoefs p1notch_1800 = notch_at(1800, 9600);
inline constexpr NotchCoefs p1notch_2100 = notch_at(2100, 9600);
inline constexpr NotchCoefs p1notch_2225 = notch_at(2225, 9600);
inline constexpr NotchCoefs p1notch_USB1 = notch_at(2250, 9600);
inline constexpr NotchCoefs p1notch_2850 = notch_at(2850, 9600);
inline constexpr NotchCoefs p1notch_3000 = notch_at(3000, 9600);

// A notch is fixed relative to the sample rate: the 600 Hz one made for 9600 would sit at 450 Hz
// if run at 7200.
inline constexpr NotchCoefs p1notch_600_7200  = notch_at(600, 7200);
inline constexpr NotchCoefs p1notch_1300_7200 = notch_at(1300, 7200);
inline constexpr NotchCoefs p1notch_1650_7200 = notch_at(1650, 7200);
inline constexpr NotchCoefs p1notch_1800_7200 = notch_at(1800, 7200);
inline constexpr NotchCoefs p1notch_2100_7200 = notch_at(2100, 7200);
inline constexpr NotchCoefs p1notch_2225_7200 = notch_at(2225, 7200);
inline constexpr NotchCoefs p1notch_USB1_7200 = notch_at(2250, 7200);
inline constexpr NotchCoefs p1notch_2850_7200 = notch_at(2850, 7200);
inline constexpr NotchCoefs notch600          = notch_at(600, 7200);
inline constexpr NotchCoefs notch3000         = notch_at(3000, 7200);
// clang-format on

}  // namespace k41::pump
