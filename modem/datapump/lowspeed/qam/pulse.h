// The root-raised-cosine pulse, from which the shaping and matched filters are designed at compile time.
#pragma once

#include "modem/common/const_math.h"

namespace k41::pump {

// The pulse `t` symbols from its centre, for an excess bandwidth of `alpha`; its area is one.
constexpr double root_raised_cosine(double t, double alpha) {
    using cmath::pi;
    const double x = 4 * alpha * t;
    if (cmath::abs(t) < 1e-6) return 1 - alpha + 4 * alpha / pi;
    if (cmath::abs(1 - x * x) < 1e-6) return root_raised_cosine(t + 1e-5, alpha);  // 0 / 0 just here
    return (cmath::sin(pi * t * (1 - alpha)) + x * cmath::cos(pi * t * (1 + alpha))) / (pi * t * (1 - x * x));
}

}  // namespace k41::pump
