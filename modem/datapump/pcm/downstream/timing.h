// Recovers the network's symbol clock: an error detector on the equaliser's decisions, and a second-order loop that
// steers the interpolator.
#pragma once

#include "modem/datapump/pcm/downstream/interpolator.h"

namespace k41::pump {

// The timing word counts the codec's clock error in these units.
constexpr int timing_units_per_ppm = 114;

enum class TimingErrorMode { none, decisions, magnitudes };

struct TimingGains {
    i16 integral = 0;
    i16 proportional = 0;
};

struct V90TimingRecovery {
    // The loop's phase counts this many units, shifted left by 15, to an up-sampled sample.
    static constexpr i32 sample_period = 23200;
    // Each output lies 1.2 up-sampled samples after the last: 28,800 Hz in, 24,000 Hz out.
    static constexpr i32 nominal_excess = sample_period / 5;

    // Set by the receive states.
    TimingErrorMode mode = TimingErrorMode::none;
    TimingGains gains;
    i16 error_limit = 0;
    i16 slew = 0;  // a deliberate clock offset, in the phase's upper 16 bits for each output

    i16 last_value = 0;
    std::array<i16, 2> history{};  // decisions, or values in `magnitudes` mode; newest first
    i32 error = 0;
    i32 integrator = 0;
    i32 phase = 0;
    SymbolInstants instants;

    i16 timing_word() const { return static_cast<i16>(integrator >> 16); }
    void follow_decisions(TimingGains new_gains) {
        mode = TimingErrorMode::decisions;
        gains = new_gains;
    }
};

// Starts from the last connection's timing word if that agrees with what phase 2 measured, else from the measurement.
void v9xSyncRecoveryInit(V90TimingRecovery& timing, i16 last_timing_word, int offset_ppm);

void V90SrEstimateTimErr(V90TimingRecovery& timing, i16 value, i16 decision);
void V90SrUpdatePll(V90TimingRecovery& timing);

}  // namespace k41::pump
