#include "modem/voice/pump/speakerphone/network_canceller.h"

namespace k41::pump {

void NetworkCanceller::SpNecInit(int delay) {
    *this = {};
    delay_ = std::clamp(delay, 0, longest_delay);
}

void NetworkCanceller::put(i16 sent) {
    sent_.push(sent);
    step_ = normaliser_.step_for(sent_[delay_]) / 16;
}

i16 NetworkCanceller::SpNecForward() const {
    i64 sum = 0;
    for (int i = 0; i < tap_count; ++i) sum += sent_[delay_ + i] * round_shift(i64{taps_[i]}, 16);
    return SpSaturate16(round_shift(sum, 13));
}

void NetworkCanceller::SpNecUpdate(i16 error, bool converged) {
    const i32 update = SpSaturate16(round_shift(error * step_, converged ? 10 : 7));
    for (int i = 0; i < tap_count; ++i) taps_[i] = SpSaturate32(taps_[i] + 2 * i64{update} * sent_[delay_ + i]);
}

i32 VoiceEcSuppress::Side::activity(std::span<i16> block) {
    v90DCblocker(dc, block);
    i64 energy = 0;
    for (i16 sample : block) energy += sample * sample;
    const i32 variance = static_cast<i32>((energy >> 10) / std::ssize(block));
    least = std::min(least, variance);
    most = std::max(most, variance);
    return SpDivr(variance - least, std::max(most - least, 1));
}

// The switch moves by 6 dB a block, so it takes eight blocks to change sides.
void VoiceEcSuppress::EcSuppress(std::span<i16> a, std::span<i16> b) {
    constexpr int depth = 8;
    balance_ = std::clamp(balance_ + (a_.activity(a) > b_.activity(b) ? -1 : 1), 0, depth);
    for (i16& sample : a) sample >>= balance_;
    for (i16& sample : b) sample >>= depth - balance_;
}

}  // namespace k41::pump
