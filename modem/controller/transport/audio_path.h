// The voice audio path of the data pump: its modes, the codec's gain words, and the hardware states that combine
// relays, microphones and speakers.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"

namespace k41::controller {

// The named states are those that the controller itself selects; the others are reached by their +VLS numbers.
enum class AudioState : u8 { idle = 0, line = 1, caller_id = 10 };
inline constexpr u8 audio_state_count = 22;

void dp_set_hardware_state(AudioState state);
AudioState dp_get_hardware_state();
void dp_init_audio();

// ---- The codec's gain word of each channel.

enum class AudioChannel : u8 { speakerphone, handset };

// The pump keeps the bits of `keep` and ors `value` in.
void dp_voice_pgc_init(u16 keep, u16 value, AudioChannel channel);
void dp_enable_mic(bool on, AudioChannel channel);
void dp_speaker_mode(u8 mode, AudioChannel channel);    // 0 is off
void dp_speaker_level(u8 level, AudioChannel channel);  // 0 to 3
void dp_receiver_gain(u8 gain, AudioChannel channel);   // 0 to 3
void dp_mute_speaker(bool mute);
void dp_mute_mic(bool mute);

// Starts or stops the pump's caller-ID receiver.
void dp_config_caller_id(CidRelayCommand command);

// Bytes 0 to 2 of the task configuration; adaptive answering sends {0, 0, 2} to have tones reported.
void dp_voice_config(u8 rate_code, u8 codec, u8 direction);

}  // namespace k41::controller
