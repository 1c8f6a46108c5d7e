// The voice audio path of the data pump: its modes, the codec's gain words, and the hardware states that combine
// relays, microphones and speakers.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"
#include "modem/cram/voice.h"

namespace k41::controller {

// The named states are those that the controller itself selects.
enum class AudioState : u8 {
    idle = 0,
    line = 1,
    local_phone = 3,
    voice_line = 4,
    microphone = 6,
    speaker = 7,
    headset = 8,
    telephone_emulation = 9,
    caller_id = 10,
    speakerphone = 20,
};
inline constexpr u8 audio_state_count = 22;

void dp_set_hardware_state(AudioState state);
// No caller here: the voice controller keeps its own record of the path it has chosen.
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

// ---- The voice pump.

void dp_voice_init_mode(VoiceModeCode mode);
void dp_voice_config(VoiceRate rate, VoiceCodecType codec, VoiceDirection direction);
void dp_voice_silence_sens(u8 sensitivity, u8 interval_100ms);
void dp_voice_set_audio_level(u8 gain);  // 128 is nominal
void dp_return_to_idle();                // back to the data pump

void dp_enable_speakerphone();
void dp_spkphn_volumes(u8 microphone_code, u8 speaker_code);  // 0 is the loudest

}  // namespace k41::controller
