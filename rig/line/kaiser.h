// The Kaiser window, for the rig's designed filters.
#pragma once

#include <cmath>

namespace rig {

// The window at `x`, which runs from -1 to 1.
inline double kaiser(double x, double beta) {
    const auto bessel_i0 = [](double z) {
        double sum = 1, term = 1;
        for (int k = 1; term > 1e-12; ++k) sum += term *= z * z / (4.0 * k * k);
        return sum;
    };
    return std::abs(x) >= 1 ? 0 : bessel_i0(beta * std::sqrt(1 - x * x)) / bessel_i0(beta);
}

}  // namespace rig
