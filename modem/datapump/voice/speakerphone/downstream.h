// From the line to the speaker: gain control, and a gate that opens for the far talker but stays shut for noise and for
// what is left of our own echo, so that the loop through speaker and microphone cannot ring.
#pragma once

#include <span>

#include "modem/datapump/voice/speakerphone/levels.h"

namespace k41::pump {

struct SpDownstream {
    SpLimiter limiter{3004};  // the reference of volume code 3

    SpHighPass high_pass;
    SpEnvelope line, cleaned;          // before and after the line canceller
    SpNoiseTracker line_noise, noise;  // of the two; the codes take the noise of the cleaned signal
    SpCode line_code, cleaned_code;

    i32 gain = 0;  // Q31
    bool reducing = false;
};

// Turns a block from the line into one for the speaker. `cancelled` is the same block less our echo.
void SpNecDownstream(SpDownstream& state, const SpWords& words, std::span<const i16> cancelled, std::span<i16> block);
void SpNecDownstreamGainOnly(SpDownstream& state, const SpWords& words, std::span<i16> block);

}  // namespace k41::pump
