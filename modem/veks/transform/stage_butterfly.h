// The butterfly of one factor of a mixed-radix plan, for the three drivers that run such plans.
#pragma once

#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/dft_32f.h"

namespace veks {

constexpr int any_odd_prime = 0;

// Runs body<radix>(), chosen once for a whole pass.
void with_odd_radix(int factor, const auto& body) {
    switch (factor) {
    case 3: return body.template operator()<3>();
    case 5: return body.template operator()<5>();
    default: return body.template operator()<any_odd_prime>();
    }
}

void with_radix(int factor, const auto& body) {
    switch (factor) {
    case 2: return body.template operator()<2>();
    case 4: return body.template operator()<4>();
    default: return with_odd_radix(factor, body);
    }
}

// Reads every input(k), then calls output(k, value) for every k.
template <Direction d, class Real, int radix>
[[gnu::always_inline]] inline void stage_butterfly(const VekDftFactor& record, Vek32fc* scratch, const auto& input,
                                                   const auto& output) {
    if constexpr (radix == any_odd_prime) {
        odd_butterfly<d, Real>(record.factor, record.dirTable, scratch, input, output);
    } else {
        Complex<Real> y[radix];
#pragma GCC unroll 5
        for (int k = 0; k < radix; ++k) y[k] = input(k);
        butterfly<d>(y);
#pragma GCC unroll 5
        for (int k = 0; k < radix; ++k) output(k, y[k]);
    }
}

// Leg k of a butterfly times its twiddle. `row` is null where they are all 1.
template <Direction d, class Real>
[[gnu::always_inline]] inline Complex<Real> twiddled_leg(const Vek32fc* row, int k, Complex<Real> x) {
    return row && k > 0 ? twiddled<d>(parts_as<Real>(row[k - 1]), x) : x;
}

}  // namespace veks
