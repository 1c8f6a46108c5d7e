#include "modem/datapump/voice/speakerphone/acoustic_canceller.h"

#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int filter_step = 0x20000;
constexpr i32 largest_update = 16383;  // times the filter's step, this just fits in 32 bits

}  // namespace

void AcousticCanceller::SpAecInit(VekFirLmsMrState* filter) {
    filter_ = filter;
    ring_.fill(0);
    write_ = read_ = pre_emphasis_ = 0;
    normaliser_ = {};
    levels_ = {};
    tones_ = {};
    howl_ = {};
    gain_ = sp_most;
    suppressing_ = false;
    adaptation_.clear_taps = true;
    if (!filter_) return;
    veksFIRLMSMRSetMu32s_16s(filter_, filter_step);
    veksFIRLMSMRSetDlyLine32s_16s(filter_, nullptr, 0);
    SpCheckAecClearTaps();
}

// Pre-emphasis whitens speech, and the filter learns the faster for it: about half of x - 31/32 of the last x.
void AcousticCanceller::SpAecDownstream(std::span<const i16> samples, const SpWords& words) {
    const bool off = words.flags & sp_flag::pre_emphasis_off;
    for (i16 sample : samples) {
        const i32 scaled = sample << 15;
        ring_[write_] = off ? sample : static_cast<i16>(SpRound16(scaled - pre_emphasis_ + (pre_emphasis_ >> 5)) >> 16);
        if (!off) pre_emphasis_ = scaled;
        SpAecDownstreamFlywheel(1);
    }
}

void AcousticCanceller::SpAecUpstream(std::span<i16> samples, const SpDownstream& downstream, SpWords& words,
                                      bool may_adapt) {
    if (!filter_) return;
    for (i16& sample : samples) {
        sample = clean(sample, ring_[read_], downstream, words, may_adapt);
        SpAecUpstreamFlywheel(1);
    }
}

// The filter's 512 samples behind the write position must stay inside the ring.
void AcousticCanceller::SpAecAdustDelay(int samples) {
    if (std::abs(samples + tap_count - 1) > ring_size - 1) return;
    write_ = ((write_ + samples) % ring_size + ring_size) % ring_size;
}

i16 AcousticCanceller::clean(i16 sample, i16 reference, const SpDownstream& downstream, SpWords& words,
                             bool may_adapt) {
    i32 echo = 0;
    veksFIRLMSMROneVal32s_16s(reference, &echo, filter_);
    const i16 error = SpSaturate16(sample - (echo >> (15 + tap_exponent_)));
    const i32 normalised = normaliser_.step_for(reference);
    const i32 beta = words.control & sp_control::acoustic_step_off ? 0 : normalised;

    levels_.measure(sample, error, reference);
    const i32 step = adaptation_.SpAecDoubleTalkDetector(levels_, beta, may_adapt, tones_.heard_lately());
    if (tones_.SpToneDetection(sample, levels_.microphone.power) && !(converged() && adaptation_.erle_estimate != 0))
        adaptation_.clear_taps = true;

    const i16 output = SpAcousticEchoSuppression(error, words);
    const i32 weaker_code = std::max(levels_.error_code.value, downstream.cleaned_code.value);
    // Two people who talk at once are loud in both directions too, but only a howl is a tone.
    const bool cannot_howl = suppressing_ || downstream.reducing || !tones_.hears_one();
    if (howl_.SpHdHowlCheck(weaker_code, cannot_howl)) {
        adaptation_.clear_taps = true;
        words.flags |= sp_flag::howling_seen;
    }

    if (adaptation_.clear_taps) {
        SpCheckAecClearTaps();
    } else if (!SpAecTapScale() && step != 0) {
        const int step_shift = converged() ? 1 : 2;
        const i64 update = i64{step} * error >> (15 - tap_exponent_ - step_shift);
        veksFIRLMSMRUpdateTaps32s_16s(std::clamp<i64>(update, -largest_update, largest_update), filter_);
    }
    return output;
}

// Shuts within a few milliseconds while the microphone hears mostly echo, and opens over a quarter of a second.
i16 AcousticCanceller::SpAcousticEchoSuppression(i16 error, const SpWords& words) {
    constexpr i32 cancelling = 23171, echo_heard = 28963, minimum_kept = 8191;  // -1.5, -0.5 and -6 dB
    constexpr i32 floor = 0;                                                    // no operation sets it
    const bool cancels = SpDivr(levels_.microphone_code.minimum, levels_.error_code.minimum) < cancelling;
    const bool hears_echo = sp_normalised_ratio(levels_.error.power, levels_.microphone.power) < echo_heard;
    levels_.error_code.refresh_minimum(minimum_kept);
    suppressing_ = false;
    if (words.flags & sp_flag::suppression_off) return error;

    const i64 gain = SpRound16(gain_) >> 16;
    if (levels_.error_noise.slow_noise >> 2 >= adaptation_.residual_noise) {
        gain_ = 0x7FFF0000;  // the room's noise hides the residue
    } else if (cancels && hears_echo) {
        suppressing_ = true;
        gain_ = SpSaturate32(gain * 63486 + (floor >> 5));  // 0.969 a sample
    } else {
        gain_ = SpSaturate32(gain * 65504 + 0xFFFFF);  // up over 2048 samples
    }
    // Twice the gain: at its top the output is about twice the error.
    return SpSaturate16(SpRound15(2 * error * (gain_ >> 16)) >> 15);
}

void AcousticCanceller::SpCheckAecClearTaps() {
    std::ranges::fill(taps(), 0);
    adaptation_ = {};
    levels_.reference_noise.active_samples = 0;
    tap_exponent_ = 0;
    taps_fill_range_ = false;
}

// The filter uses only the upper halves of its taps, so those of a faint echo are doubled until they have some bits.
bool AcousticCanceller::SpAecTapScale() {
    constexpr int most_doublings = 8;
    constexpr i32 small_tap = 2048 << 16;
    if (!converged() || taps_fill_range_) return false;
    taps_fill_range_ = tap_exponent_ == most_doublings ||
                       std::ranges::any_of(taps(), [](i32 tap) { return abs_sat(tap) > small_tap; });
    if (taps_fill_range_) return false;
    for (i32& tap : taps()) tap *= 2;
    ++tap_exponent_;
    return true;
}

std::span<i32, AcousticCanceller::tap_count> AcousticCanceller::taps() {
    i32* first = nullptr;
    veksFIRLMSMRGetTapsPointer32s_16s(filter_, &first);
    return std::span<i32, tap_count>(first, tap_count);
}

}  // namespace k41::pump
