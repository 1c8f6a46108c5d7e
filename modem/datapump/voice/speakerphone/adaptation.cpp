#include "modem/datapump/voice/speakerphone/adaptation.h"

#include "modem/common/duration.h"

namespace k41::pump {
namespace {

constexpr int samples_in(Duration time) { return time.at(voice_rate); }

constexpr int settling_samples = samples_in(50_ms);
constexpr i32 strong_reference = q15(0.5625);

// The echo reduction, by the largest ratio of error to microphone envelope that earns it; below 0 the filter adds echo.
struct ErleStep {
    i32 ratio;
    int erle;
};
constexpr ErleStep ErleTable[] = {{1024, 30}, {2048, 24}, {4096, 18},   {8192, 12},
                                  {16384, 6}, {23171, 3}, {sp_unity, 0}};
constexpr int slightly_worse = -3, worse = -4, much_worse = -12;

int measure_erle(const SpUpstreamLevels& levels) {
    if (levels.microphone.power < levels.error.power) {
        const i32 ratio = SpDivr(levels.microphone.power, levels.error.power);
        return ratio <= 8192 ? much_worse : ratio <= 23171 ? worse : slightly_worse;
    }
    return std::ranges::lower_bound(ErleTable, SpDivr(levels.error.power, levels.microphone.power), {},
                                    &ErleStep::ratio)
        ->erle;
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

bool SpToneDetector::SpToneDetection(i16 sample) {
    constexpr int coefficient_bits = 20, step_shift = 4;
    constexpr i64 least_energy = 1024;
    i64 prediction = 0, energy = least_energy;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        prediction += i64{coefficients_[i]} * history_[i];
        energy += history_[i] * history_[i];
    }
    const i16 scaled = sample / 4, error = SpSaturate16(scaled - (prediction >> coefficient_bits));
    const i64 step = (i64{error} << (2 * coefficient_bits - step_shift)) / (energy + scaled * scaled);
    for (std::size_t i = 0; i < history_.size(); ++i)
        coefficients_[i] = SpSaturate32(coefficients_[i] + (step * history_[i] >> coefficient_bits));
    std::shift_right(history_.begin(), history_.end(), 1);
    history_[0] = scaled;

    input_.PowerIIR(scaled);
    error_.PowerIIR(error);
    if (hold_ > 0) --hold_;
    run_ = hears_one() ? run_ + 1 : 0;
    if (run_ < samples_in(200_ms)) return false;
    run_ = 0;
    hold_ = samples_in(2560_ms);
    return true;
}

SpAdaptation::Pace SpAdaptation::SpAecDoubleTalkDetector(SpUpstreamLevels& levels) {
    // Counts the speaker's signal since the last verdict that needed no time to be trusted.
    int& steady_samples = levels.reference_noise.active_samples;
    const bool speaker_is_loud = levels.reference_code.value <= strong_reference;
    const int erle = measure_erle(levels);
    if (erle >= 0 || expects_echo) diverging_samples = 0;

    if (erle >= erle_estimate >> (converged ? 1 : 2)) {
        expects_echo = true;
        if (erle > erle_estimate && steady_samples > settling_samples) {
            erle_estimate = erle;
            residual_noise = levels.error_noise.background;
            improved = true;
        }
        if (erle <= erle_estimate) steady_samples = 0;
        return Pace::normal;
    }
    if (expects_echo) {
        expects_echo = steady_samples <= settling_samples;
        return Pace::frozen;
    }

    // The shortfall has lasted. Some reduction is left if the room has changed; none, if it is double talk.
    steady_samples = 0;
    if (erle >= 6) return converged && speaker_is_loud ? Pace::doubled : Pace::normal;
    if (erle < 0 && speaker_is_loud)
        diverging_samples += erle == slightly_worse ? 1 : erle == worse ? 16 : settling_samples;
    if (diverging_samples >= settling_samples) clear_taps = true;
    return Pace::frozen;
}

void SpAdaptation::count_towards_convergence(bool tone_heard) {
    constexpr int samples_to_converge = 8192, credit_per_erle = 64;
    if (converged) return;
    ++learning_samples;
    if (erle_estimate < erle_needed && std::exchange(improved, false))
        learning_samples = erle_estimate * credit_per_erle;
    if (learning_samples < samples_to_converge || erle_estimate < erle_needed) {
        if (learning_samples >= samples_to_converge) erle_needed = erle_estimate;  // this room allows no more
        residual_noise = sp_unity;
    } else {
        (tone_heard ? clear_taps : converged) = true;
    }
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
