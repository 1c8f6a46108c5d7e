// Attenuation and envelope-delay distortion, as one FIR filter at the line's rate.
//
// The filter is designed by sampling the response that the two formulas of `BandShape` ask for, finely, across the
// whole band, and windowing the impulse response that this gives. Its delay at 1700 Hz is `lead` samples: the part of
// the response that comes before the signal at that frequency does.
#pragma once

#include <vector>

#include "rig/line/fir.h"
#include "rig/line/settings.h"

namespace rig {

struct ShapingFilter {
    std::vector<float> taps;  // none when the band has neither distortion
    int lead = 0;
    std::vector<FirTerm> terms;  // the taps as `fir_sums` takes them, from the earliest input
};

ShapingFilter design_shaping(const BandShape& band);

// The same, designed once for each band that this thread's lines are given.
const ShapingFilter& shaping_for(const BandShape& band);

// What the formulas ask for: the delay over that at 1700 Hz, and the gain against that at 1000 Hz.
double wanted_delay_ms(const BandShape& band, double hz);
double wanted_gain_db(const BandShape& band, double hz);

}  // namespace rig
