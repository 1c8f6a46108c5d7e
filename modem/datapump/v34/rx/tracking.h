// The two loops around the equaliser. The clock recovery keeps its taps from wandering, by moving the sampling instant
// instead; the phase corrector takes out the carrier's offset and predicts its jitter.
#pragma once

#include "modem/datapump/v34/rx/pll.h"
#include "modem/datapump/v34/work_list.h"

namespace k41::pump {

// The integrator of the clock's loop counts this much for each ppm.
constexpr i32 clock_units_per_ppm = 4555;

struct V34ClockRecovery {
    CmnPllState pll;
    PackedCplx16 upper, lower;  // the equaliser's response a quarter of the symbol rate above and below the carrier
    i32 error;
    int interval;  // symbols between two looks at the taps
    int countdown;
};

void V34ClockRecoveryOpen(V34ClockRecovery& clock, int far_clock_ppm);

// Once a symbol. Returns the samples by which the next symbol is short: -1, 0 or 1.
int V34ClockRecoveryRun(V34ClockRecovery& clock, const ComplexLms& equaliser);

// One symbol on its way through the receiver.
struct V34RxSymbol {
    PackedCplx16 equalised;
    PackedCplx16 rotated;    // by the carrier loop
    PackedCplx16 corrected;  // and by the jitter predictor
    i32 phase;               // both together
    PackedCplx16 dewarped;   // in signal units
    PackedCplx16 whitened;   // and through the noise-whitening filter: what is decided
    PackedCplx16 decision;   // in signal units
    PackedCplx16 reference;  // what `corrected` should have been
};

// The carrier advances by a hundredth of the loop's integrator at each symbol.
constexpr int carrier_rate_divisor = 100;

struct V34PhaseCorrector {
    CmnPllState pll;
    RealLms jitter;
    bool frozen;  // the jitter predictor is bypassed and learns nothing: the far end is silent
};

void V34PhaseCorrectorOpen(V34PhaseCorrector& corrector);

// Learns from the symbol in the slot, which is two symbols old, and puts the new one there.
void V34PhaseCorrectorRun(V34PhaseCorrector& corrector, V34RxSymbol& slot, PackedCplx16 equalised);

}  // namespace k41::pump
