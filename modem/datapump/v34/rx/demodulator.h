// The receiver's front end: gain control, demodulation, resampling on the far modem's clock, and the matched filter,
// which leaves three complex samples a symbol. It also watches them for S, for the step from S to S-bar, and for a
// tone.
#pragma once

#include "modem/datapump/v34/tx/modulator.h"

namespace k41::pump {

// A second-order high-pass, in place.
void V34HumRun(HumFilterState& state, std::span<i16> samples);

// The gain is mantissa * 2^(exponent - 15).
struct CmnAgcState {
    int exponent;
    int mantissa;
    i32 step;  // Q31; 0 holds the gain
    i32 power;
    i32 mean;
};

void CMNAGCOpen(CmnAgcState& agc, int exponent, int mantissa);
i16 CMNAGCRun(CmnAgcState& agc, i16 x);

// Fed with every other sample.
struct V34ToneDetectorState {
    DelayLine<PackedCplx16, 4> recent;
    PackedCplx16 last_difference;
    PackedCplx16 predictor;
    i32 power;
    i32 difference_power;
    int repetitions;  // rises while the signal repeats every two symbols, as S does
    int tone;         // rises while the signal is one tone, and not a line of S
};

void V34ToneDetectorRun(V34ToneDetectorState& detector, PackedCplx16 x);

// The transmitter's pulse as the receiver's matched filter, on both parts. It takes three samples at a time, too few
// for the library's block filters to be worth their setting up, so it is worked out here, rounding to the nearest with
// ties to even and saturating, as they do.
//
// The newest sample is taken as it comes, not from the line it has just been stored in, which the processor would have
// to finish storing before the wide loads of the sum could read it; the rest of the sum reads the line from the sample
// before, one longer than the pulse, against the taps after the first and a zero.
struct MatchedFilter {
    std::array<i16, v34_pulse_taps> taps;  // which fit 16 bits
    std::array<i16, v34_pulse_taps> later_taps;
    DelayLine<i16, v34_pulse_taps + 1> re, im;
};

struct V34DemodState {
    CmnAgcState agc;
    CarrierOscillator carrier;
    DelayLine<Vek32sc, v34_samples_per_symbol + 2> mixed;
    MatchedFilter matched;
    DelayLine<PackedCplx16, 16> filtered;
    bool odd_sample;
    V34ToneDetectorState detector;
    bool anticorrelated;
};

void V34DemodulatorOpen(V34DemodState& demodulator, int symbol_rate, bool high_carrier);

// Takes one line sample; returns it as the gain control leaves it.
i16 V34DemodulatorRun(V34DemodState& demodulator, i16 x);

// Gives the equaliser one symbol's samples, `delay` (within half an interpolator_sample) late.
void V34GetEqSampls(V34DemodState& demodulator, i32 delay, ComplexLms& equaliser);

// True when the signal's likeness to itself four symbols ago has changed sign since the last call.
bool EqCorrelator(V34DemodState& demodulator);

}  // namespace k41::pump
