// V.22bis symbol timing. A first look at the signal's envelope says where in the equaliser to put the main tap; from
// then on the sampling instant is steered so that the equaliser's taps stay where they are.
#pragma once

#include <array>

#include "modem/datapump/lowspeed/qam/equaliser.h"

namespace k41::pump::v22 {

constexpr int equaliser_length = 22;  // two taps to the symbol
using EqualiserTaps = IqTaps<equaliser_length>;

// The energy's swing at the symbol rate, from four samples a symbol.
struct SamplePicker {
    i32 cosine = 0;  // quarter 0 less quarter 2
    i32 sine = 0;    // quarter 1 less quarter 3
    int samples_left = 128;
};

void V22bSamplePicker(SamplePicker& picker, int quarter, Iq sample);
void V22bPresetTap(const SamplePicker& picker, EqualiserTaps& taps);

// The equaliser's delay shows as the angle between its responses at +150 Hz and -150 Hz.
struct TimingLoop {
    int tap = 0;
    std::array<Iq, 2> sums{};
    std::array<i32, 2> normalisers{};
    std::array<Iq, 2> responses{};
    Iq reference{};

    bool enabled = false;
    i32 proportional_gain = 0;
    i32 error_gain = 0;
    i32 error = 0;
    i32 integrator = 0;
    i32 pll = 0;  // the part of a step not yet taken, 0x7FFF to the step
};

void V22bDftCalc(TimingLoop& loop, const EqualiserTaps& taps);  // one tap a symbol
void V22bInitDftPhase(TimingLoop& loop);                        // takes the present delay as the one to keep

// Every sample: how far to move the sampling instant, in the unit of the resampler. The loop's output is summed
// until it passes a whole step of 1/300 sample, either way, and the instant moves by steps.
i32 V22bSyncPll(TimingLoop& loop);

}  // namespace k41::pump::v22
