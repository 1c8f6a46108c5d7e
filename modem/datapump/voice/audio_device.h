// The host's sound device, as the front end offers it: a render stream to a speaker and a capture stream from a
// microphone. The pump's profile says which of them exist; this card has neither.
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

struct L1Context;

// Bits of PumpProfile::audio.
namespace voice_profile {
inline constexpr u32 render = 1 << 2;
inline constexpr u32 capture = 1 << 3;
inline constexpr u32 acoustic_canceller = 1 << 10;
inline constexpr u32 line_canceller = 1 << 11;
}  // namespace voice_profile

struct VoiceAudioDevice {
    bool render = false;
    bool capture = false;
    bool faint_microphone = false;  // this card's microphone needs 18 dB more gain
    u32 rate = 0;                   // Hz, of both streams
    u32 render_volume = 0;          // 0 to 3
    u32 capture_volume = 0;
};

// A stream that fails to start stays off, and one that fails to stop stays on.
void VoiceSpkRelay(L1Context& ctx, bool on);
void VoiceMicRelay(L1Context& ctx, bool on);
void VoiceFullDuplexRelay(L1Context& ctx, bool on);  // whatever the profile says
void DisableAudio(L1Context& ctx);

void VoiceSpkLevel(L1Context& ctx, u32 volume);
void VoiceMicLevel(L1Context& ctx, u32 volume);
void set_audio_rate(L1Context& ctx, u32 rate_hz);

// The controller has written the level word.
void VoiceVolGainChange(L1Context& ctx);

}  // namespace k41::pump
