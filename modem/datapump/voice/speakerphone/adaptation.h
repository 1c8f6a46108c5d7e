// When the acoustic canceller may learn: not in double talk, not on tones, not while the loop howls.
#pragma once

#include <array>

#include "modem/datapump/voice/speakerphone/levels.h"

namespace k41::pump {

// What the microphone path measures on every sample.
struct SpUpstreamLevels {
    SpEnvelope microphone, error, reference;
    SpNoiseTracker error_noise, reference_noise;
    SpCode microphone_code, error_code, reference_code;

    void measure(i16 microphone_sample, i16 error_sample, i16 reference_sample);
};

// A tone is what a short linear predictor can foresee. A filter trained on one learns that frequency alone.
class SpToneDetector {
public:
    // True on the sample that completes 200 ms of tone.
    bool SpToneDetection(i16 sample);
    bool heard_lately() const { return hold_ > 0; }
    bool hears_one() const { return error_.power < input_.power / 4; }

private:
    std::array<i16, 4> history_{};
    std::array<i32, 4> coefficients_{};  // Q20
    SpEnvelope input_, error_;
    int run_ = 0;
    int hold_ = 0;
};

// The double-talk detector. It expects the echo reduction that the filter has shown before; when there is much less,
// the microphone must be hearing something else as well.
struct SpAdaptation {
    enum class Pace : u8 { frozen, normal, doubled };

    int erle_estimate = 0;  // in steps of 3 for each halving of the envelope
    int erle_needed = 12;   // to count as converged
    int learning_samples = 0;
    int diverging_samples = 0;
    bool converged = false;
    bool improved = false;          // the estimate has just risen
    bool expects_echo = true;       // a poor reduction counts as double talk, not as a changed room
    bool clear_taps = false;        // asked of the filter
    i32 residual_noise = sp_unity;  // the error's background when the estimate last rose

    Pace SpAecDoubleTalkDetector(SpUpstreamLevels& levels);

    // Counts a sample on which the filter learnt.
    void count_towards_convergence(bool tone_heard);
};

// Both directions loud without a break, and neither being turned down: the loop is ringing.
class SpHowlDetector {
public:
    bool SpHdHowlCheck(i32 weaker_code, bool cannot_howl);

private:
    int loud_samples_ = 0;
    int very_loud_samples_ = 0;
};

}  // namespace k41::pump
