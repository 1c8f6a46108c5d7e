/*
 * An adaptive filter predicts the echo of what was sent, and a separate suppressor turns down the
 * less active of two directions. For each sample, put comes first, as the forward and update steps
 * use its window and step size. The suppressor works on whole blocks, in place.
 */
#include "modem/datapump/voice/speakerphone/network_canceller.h"

namespace k41::pump {

void NetworkCanceller::SpNecInit(int delay) {
    *this = {};
    // Set after the reset, which would clear it.
    delay_ = std::clamp(delay, 0, longest_delay);
}

void NetworkCanceller::put(i16 sent) {
    sent_.push(sent);
    // A steady reference of 4096 gives 512, and so a step of 32.
    step_ = normaliser_.step_for(sent_[delay_]) / 16;
}

i16 NetworkCanceller::SpNecForward() const {
    i64 sum = 0;
    for (int i = 0; i < tap_count; ++i) sum += sent_[delay_ + i] * round_shift(i64{taps_[i]}, 16);
    return SpSaturate16(round_shift(sum, 13));
}

void NetworkCanceller::SpNecUpdate(i16 error, bool adaptation_allowed) {
    const i32 update = SpSaturate16(round_shift(error * step_, adaptation_allowed ? 10 : 7));
    for (int i = 0; i < tap_count; ++i) taps_[i] = SpSaturate32(taps_[i] + 2 * i64{update} * sent_[delay_ + i]);
}

VoiceEcSuppress::Activity VoiceEcSuppress::Side::activity(std::span<i16> block) {
    v90DCblocker(dc, block);
    i64 sum = 0, energy = 0;
    for (i16 sample : block) {
        sum += sample;
        energy += sample * sample;
    }
    // The block must not be empty, as its length is a divisor.
    const i64 n = std::ssize(block), mean = (sum >> 10) / n;
    const i64 variance = (energy >> 10) / n - mean * mean;
    least = std::min(least, variance);
    most = std::max(most, variance);
    return {variance - least, std::max<i64>(most - least, 1)};
}

void VoiceEcSuppress::EcSuppress(std::span<i16> a, std::span<i16> b) {
    const Activity of_a = a_.activity(a), of_b = b_.activity(b);
    // Compares above / range without dividing: 300 of 400 beats 500 of 1000. A tie goes to b.
    const bool a_leads = of_a.above * of_b.range > of_b.above * of_a.range;
    // Counts blocks in a row led by the side that is turned down; one block the other way starts
    // again from 0.
    other_side_blocks_ = a_leads == b_passes_ ? other_side_blocks_ + 1 : 0;
    if (other_side_blocks_ == depth) {
        b_passes_ = !b_passes_;
        other_side_blocks_ = 0;
    }
    if (b_passes_) {
        // While a gains on b, each block moves both by one more halving, until the sides switch.
        for (i16& sample : b) sample >>= other_side_blocks_;
        for (i16& sample : a) sample >>= depth - other_side_blocks_;
    } else {
        for (i16& sample : b) sample >>= depth;
    }
}

}  // namespace k41::pump
