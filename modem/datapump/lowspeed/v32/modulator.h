// From V.32 symbols to line samples, three for each, on a carrier of a quarter of the sampling rate.
#pragma once

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/qam/pulse_shaper.h"
#include "modem/datapump/lowspeed/v32/line_code.h"

namespace k41::pump::v32 {

class V32Modulator {
public:
    // The start-up tones take a short path, without pulse shaping, so that their phase reversals leave on time.
    // `alternating` is for AC and CA.
    i32 Modulator(Iq symbol, bool alternating);

    // All other signals. Returns the symbol as turned by the carrier, for the echo canceller.
    Iq load(Iq symbol);
    // The sample at `phase` of the period of the last symbol loaded. The echo canceller keeps the same count.
    i32 Subfilt(int phase);

private:
    static constexpr int taps = 16;

    i32 on_carrier(Iq baseband);

    DelayLine<i16, taps> tone_line_;
    DelayLine<i16, 3> tone_output_;
    PulseShaper<taps> shaper_;
    int carrier_ = 0;  // quarter turns
};

}  // namespace k41::pump::v32
