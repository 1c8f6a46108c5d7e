// Two judges of whether the line carries speech or tones, which keep speech from being reported as a signal. The
// voice-activity detector is slow and asks how much energy lies above the tones' band; the discriminator is quick and
// asks whether one or two peaks stand clear of the rest. Both take blocks of 96 samples at 9600 Hz.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"
#include "modem/datapump/dsp/spectrum.h"

namespace k41::pump {

enum class VoiceActivity : u8 { voice = 1, tone, silence };

struct VadState {
    std::array<i64, 25> average{};  // leaky sums of the bins' powers
    int blocks = 0;                 // since the last decision
    VoiceActivity decision = VoiceActivity::tone;
};

VoiceActivity VoiceActivityDetector(VadState& state, const Fft64& fft, std::span<const i16> block);

struct VtdState {
    bool tonal = true;
    bool doubted = false;  // the last block disagreed
    std::array<i32, Fft64::points / 2> average{};
};

// True while the line is tonal. A block shorter than the transform, or a transform not allocated, changes nothing.
bool VtdToneDiscriminator(VtdState& state, const Fft64& fft, std::span<const i32> block);

}  // namespace k41::pump
