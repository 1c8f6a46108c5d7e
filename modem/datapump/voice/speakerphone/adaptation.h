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
    // True on the sample that completes 200 ms of tone. The power is the microphone's envelope.
    bool SpToneDetection(i16 sample, i32 microphone_power);
    bool heard_lately() const { return hold_ > 0; }
    bool hears_one() const { return prediction_gain() >= tone_gain; }

private:
    static constexpr int tone_gain = 9;  // dB, in steps of 3

    // 3 dB for each halving of the input's envelope that it takes to come down to the error's, up to 15.
    int prediction_gain() const;

    std::array<i16, 4> history_{};
    std::array<i16, 4> coefficients_{};  // Q15
    SpEnvelope input_, error_;
    u8 phase_ = 0;  // the gain is judged on every fourth sample
    int run_ = 0;   // judgements in a row that found a tone
    int hold_ = 0;
};

// The double-talk detector. It expects the echo reduction that the filter has shown before; when there is much less,
// the microphone must be hearing something else as well. Each sample falls into one of ten classes by how far the
// error's envelope lies below the microphone's, and the class, measured against that expectation, decides what the
// filter may do.
struct SpAdaptation {
    int erle_estimate = 0;  // in steps of 3 for each halving of the envelope
    int erle_needed = 12;   // to count as converged
    int learning_samples = 0;
    int diverging_samples = 0;
    bool converged = false;
    bool improved = false;          // the estimate has just risen
    bool expects_echo = true;       // a poor reduction counts as double talk, not as a changed room
    bool clear_taps = false;        // asked of the filter
    i32 residual_noise = sp_unity;  // the error's background when the estimate last rose

    // The filter's step for this sample: `beta` as the speaker's power gives it, doubled, or 0.
    i32 SpAecDoubleTalkDetector(SpUpstreamLevels& levels, i32 beta, bool may_adapt, bool tone_heard);

    // The step again, or 0 while the line canceller trains; a sample with a step counts towards convergence.
    i32 CheckUpdateInhibitors(i32 beta, bool may_adapt, bool tone_heard);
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
