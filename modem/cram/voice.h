// The codes in the voice commands' payloads, and in the voice pump's reports.
#pragma once

#include "modem/common/types.h"

namespace k41 {

// Byte 0 of voice_mode_init.
enum class VoiceModeCode : u8 {
    idle = 0,
    leave = 1,
    record_phone = 2,
    play_phone = 3,
    record_line = 4,
    play_line = 5,
    record_microphone = 6,
    play_speaker = 7,
    play_headset = 8,
    telephone_emulation = 9,
    speakerphone = 20,
    full_duplex = 21,
};

// Bytes 0 to 2 of voice_task_config.
enum class VoiceRate : u8 { hz4800, hz7200, hz8000, hz9600, hz11025 };
enum class VoiceCodecType : u8 {
    cl1 = 0,
    linear16 = 1,
    linear8 = 2,
    cl1_spare = 3,
    adpcm3 = 5,
    adpcm4 = 6,
    alaw = 7,
    ulaw = 8
};
enum class VoiceDirection : u8 { play, record, idle, record_microphone, play_speaker, none };

// The two-bit fields of voice_pgc_init's gain word, by position. A field applies when its mask bits are clear.
enum class GainField { microphone = 2, receiver_gain = 8, speaker_level = 10, speaker_mode = 12 };
inline constexpr u16 gain_field_mask = 3;
inline constexpr u16 speakerphone_gain_word = 0x1200;  // starts full duplex, whatever the mask

// The byte of DP_TONE_DETECTION_RESULTS: a DTMF digit ('0' to '9', 'A' to 'D') or one of these.
namespace VoiceToneResult {
inline constexpr char none = 0;
inline constexpr char star = 'E';
inline constexpr char hash = 'F';
inline constexpr char fax_calling_tone = 'N';
inline constexpr char data_calling_tone = 'g';
inline constexpr char quiet = 'q';
inline constexpr char silence = 's';
}  // namespace VoiceToneResult

}  // namespace k41
