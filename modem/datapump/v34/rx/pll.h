// The second-order loop behind the receiver's clock, its carrier and the far echo's.
#pragma once

#include "modem/datapump/v34/arithmetic.h"

namespace k41::pump {

// Q31.
struct PllGains {
    i32 proportional;
    i32 integral;
};

// The two gains the carrier loops settle to once training is over: a 480th and a 600th of the error.
constexpr i32 pll_gain_480th = q31_one / 480, pll_gain_600th = q31_one / 600;

struct CmnPllState {
    i32 phase;
    i32 integrator;
    PllGains gains;
    i32 rate;  // Q31: the share of the integrator that the phase advances by at each step
};

// With gains of 0 the loop coasts at its last frequency.
constexpr i32 CMNPLLFilterRun(CmnPllState& pll, i32 error) {
    const auto times = [](i32 a, i32 b) { return wrap32(round_shift(i64{a} * b, 31)); };
    pll.integrator = sum32(pll.integrator, times(pll.gains.integral, error));
    return pll.phase += times(pll.integrator, pll.rate) + times(error, pll.gains.proportional);
}

// Steers the phase so that `rotated` would come to lie on `reference`; returns the error.
inline i32 CMNPLLRun(CmnPllState& pll, PackedCplx16 rotated, PackedCplx16 reference) {
    const i32 error = CMNGetPhaseDifferent(rotated, reference);
    CMNPLLFilterRun(pll, error);
    return error;
}

}  // namespace k41::pump
