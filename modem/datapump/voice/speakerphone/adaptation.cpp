#include "modem/datapump/voice/speakerphone/adaptation.h"

#include "modem/common/duration.h"

namespace k41::pump {
namespace {

constexpr int samples_in(Duration time) { return time.at(voice_rate); }

constexpr int settling_samples = samples_in(50_ms);
constexpr i32 strong_reference = q15(0.5625);

// The echo reduction of each class: the error's envelope 30 dB or more below the microphone's in class 0, 6 dB a class
// less down to class 4, then 3 and 0 dB; in classes 7 to 9 it is above the microphone's, and the filter adds echo.
constexpr int ErleTable[] = {30, 24, 18, 12, 6, 3, 0, -3, -4, -12};
// The largest ratio of the error's envelope to the microphone's in classes 0 to 5, Q15.
constexpr i32 class_ratios[] = {1024, 2048, 4096, 8192, 16384, 23171};
// The microphone's envelope over the error's, Q15: 3 and 12 dB below it.
constexpr i32 slightly_above = 23171, far_above = 8192;
// What the measured class becomes, measured against the estimate: too little reduction to judge yet, as much as
// expected, more than ever.
constexpr int waiting = 0, as_expected = 1, improving = 2;
constexpr int first_adding_echo = 7, last_class = 9;

// Products of Q15 values: in Q31, and rounded to Q15, halves away from zero whatever the sign.
constexpr i64 SpToneDetForward(i32 a, i32 b) { return 2 * i64{a} * b; }
constexpr i32 SpToneDetUpdate(i32 a, i32 b) {
    const i64 product = SpToneDetForward(a, b);
    const i32 magnitude = static_cast<i32>(((product < 0 ? -product : product) + 0x8000) >> 16);
    return product < 0 ? -magnitude : magnitude;
}
// value / power in Q15, within one either way; nothing for no power.
constexpr i32 SpToneDetUnityGain(i32 value, i32 power) {
    return power <= 0 ? 0 : static_cast<i32>(std::clamp<i64>((i64{value} << 15) / power, -sp_unity, sp_unity));
}

int echo_class(const SpUpstreamLevels& levels) {
    const i32 microphone = levels.microphone.power, error = levels.error.power;
    if (microphone < error) {
        const i32 ratio = SpDivr(microphone, error);
        return first_adding_echo + (ratio <= slightly_above) + (ratio <= far_above);
    }
    const i32 ratio = sp_normalised_ratio(error, microphone);
    return std::ssize(class_ratios) -
           static_cast<int>(std::ranges::count_if(class_ratios, [&](i32 most) { return ratio <= most; }));
}

}  // namespace

void SpUpstreamLevels::measure(i16 microphone_sample, i16 error_sample, i16 reference_sample) {
    microphone.PowerIIR(microphone_sample);
    error.PowerIIR(error_sample);
    reference.PowerIIR(reference_sample);
    error_noise.track(error.power);
    reference_noise.track(reference.power);
    microphone_code.update(error_noise, microphone);
    error_code.update(error_noise, error);
    reference_code.update(reference_noise, reference);
}

// The predictor runs on a quarter of the microphone's signal, with coefficients of Q15; the error over the
// microphone's envelope is its step.
bool SpToneDetector::SpToneDetection(i16 sample, i32 microphone_power) {
    constexpr int judged_phase = 2;
    i64 prediction = 0;
    for (std::size_t i = 0; i < history_.size(); ++i) prediction += SpToneDetForward(coefficients_[i], history_[i]);
    const i16 scaled = sample / 4, error = SpSaturate16(scaled - (prediction >> 16));
    const i32 step = SpToneDetUnityGain(error, microphone_power >> 17);
    for (std::size_t i = 0; i < history_.size(); ++i)
        coefficients_[i] = SpSaturate16(coefficients_[i] + SpToneDetUpdate(step, history_[i]));
    std::shift_right(history_.begin(), history_.end(), 1);
    history_[0] = scaled;

    input_.PowerIIR(scaled);
    error_.PowerIIR(error);
    if (hold_ > 0) --hold_;
    if (phase_++ % 4 != judged_phase) return false;
    run_ = hears_one() ? run_ + 1 : 0;
    if (run_ < samples_in(200_ms) / 4) return false;
    run_ = 0;
    hold_ = samples_in(2560_ms);
    return true;
}

int SpToneDetector::prediction_gain() const {
    constexpr int most_halvings = 5, db_per_halving = 3;
    int halvings = 0;
    while (halvings < most_halvings && input_.power >> halvings > error_.power) ++halvings;
    return db_per_halving * halvings;
}

i32 SpAdaptation::SpAecDoubleTalkDetector(SpUpstreamLevels& levels, i32 beta, bool may_adapt, bool tone_heard) {
    constexpr i32 loud_enough_to_hurry = strong_reference - 1;
    // Counts the speaker's signal since its envelope was last near its background.
    int& steady_samples = levels.reference_noise.active_samples;
    const bool speaker_is_loud = levels.reference_code.value <= strong_reference;
    const int measured = echo_class(levels);
    const int erle = ErleTable[measured];
    const int verdict = (erle >= erle_estimate >> (converged ? 1 : 2)) + (erle > erle_estimate);

    switch (verdict > 0 ? verdict : expects_echo ? waiting : measured) {
    case waiting:
        // Past 50 ms of the speaker's signal the shortfall is no longer the filter's lag: take it for double talk.
        if (steady_samples > settling_samples) {
            expects_echo = false;
            diverging_samples = 0;
        }
        return 0;
    case as_expected:
        expects_echo = true;
        diverging_samples = steady_samples = 0;
        return CheckUpdateInhibitors(beta, may_adapt, tone_heard);
    case improving:
        expects_echo = true;
        diverging_samples = 0;
        if (steady_samples > settling_samples) {
            improved = true;
            residual_noise = levels.error_noise.background;
            erle_estimate = erle;
            steady_samples = 0;
        }
        return CheckUpdateInhibitors(beta, may_adapt, tone_heard);
    case 3:
    case 4:
        // The shortfall has lasted, and some reduction is left: the room has changed, so learn it, the faster once
        // the filter had converged.
        diverging_samples = steady_samples = 0;
        if (converged && levels.reference_code.value <= loud_enough_to_hurry) beta = std::min(2 * beta, sp_unity);
        return CheckUpdateInhibitors(beta, may_adapt, tone_heard);
    case 5:
    case 6:  // none is left: double talk
        diverging_samples = steady_samples = 0;
        return 0;
    case last_class:
        steady_samples = 0;
        if (speaker_is_loud) clear_taps = true;
        return 0;
    default:  // the filter adds echo: a little for a while, or much at once, and it starts afresh
        steady_samples = 0;
        if (speaker_is_loud) diverging_samples += measured == first_adding_echo ? 1 : 16;
        if (diverging_samples >= settling_samples) clear_taps = true;
        return 0;
    }
}

i32 SpAdaptation::CheckUpdateInhibitors(i32 beta, bool may_adapt, bool tone_heard) {
    constexpr int samples_to_converge = 8192, credit_per_erle = 64;
    if (!may_adapt) return 0;
    if (converged || beta == 0) return beta;
    learning_samples = std::min(learning_samples + 1, sp_unity);
    if (erle_estimate < erle_needed && std::exchange(improved, false))
        learning_samples = erle_estimate * credit_per_erle;
    if (learning_samples >= samples_to_converge) {
        if (erle_estimate >= erle_needed) {
            (tone_heard ? clear_taps : converged) = true;
            return beta;
        }
        erle_needed = erle_estimate;  // this room allows no more
    }
    residual_noise = sp_unity;
    return beta;
}

bool SpHowlDetector::SpHdHowlCheck(i32 weaker_code, bool cannot_howl) {
    constexpr i32 loud = 2896, very_loud = 128;  // 21 and 48 dB above the noise
    const auto lasts = [&](int& samples, i32 threshold, Duration time) {
        samples = weaker_code >= threshold || cannot_howl ? 0 : std::min(samples + 1, samples_in(time) + 1);
        return samples == samples_in(time);
    };
    const bool slow = lasts(loud_samples_, loud, 4_s), fast = lasts(very_loud_samples_, very_loud, 250_ms);
    return slow || fast;
}

}  // namespace k41::pump
