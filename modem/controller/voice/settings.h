// What the +V commands set, and the compression methods that they choose among. None of it is kept in a profile.
#pragma once

#include <string_view>

#include "modem/common/types.h"
#include "modem/cram/voice.h"

namespace k41::controller {

struct VoiceCompressionMethod {
    u8 id;  // in +VSM
    std::string_view name;
    u8 bits_per_sample;
    VoiceCodecType codec;
};

// clang-format off
inline constexpr VoiceCompressionMethod vce_comp_method[] = {
    {  0, "8-Bit Linear",   8, VoiceCodecType::linear8},
    {  1, "UNSIGNED PCM",  16, VoiceCodecType::linear16},
    {  2, "4-Bit ADPCM",    4, VoiceCodecType::adpcm4},
    {128, "8-Bit Linear",   8, VoiceCodecType::linear8},
    {129, "16-Bit Linear", 16, VoiceCodecType::linear16},
    {132, "4-Bit ADPCM",    4, VoiceCodecType::adpcm4},
    {140, "CL1",            8, VoiceCodecType::cl1},
    {141, "3-Bit ADPCM",    3, VoiceCodecType::adpcm3},
    {130, "A-Law",          8, VoiceCodecType::alaw},
    {131, "U-Law",          8, VoiceCodecType::ulaw},
};
// clang-format on

// In the order of VoiceRate.
inline constexpr u16 voice_sampling_rates[] = {4800, 7200, 8000, 9600, 11025};

// The bits of +VEM that are acted on; the others are only carried.
enum class VoiceEvent : u32 {
    bell_answer_tone = 1 << 5,
    answer_tone = 1 << 6,
    dial_tone = 1 << 11,
    busy = 1 << 12,
    ringback = 1 << 13,
    data_calling_tone = 1 << 24,
    fax_calling_tone = 1 << 25,
    dtmf = 1 << 27,
    ring = 1 << 28,
};

struct VoiceEventMasks {
    u32 playing = 0x0B800160;
    u32 recording = 0x0FE01860;
    u32 idle = 0x9B803860;
};

// Reset on entering class 8.
struct VoiceFormat {
    const VoiceCompressionMethod* method = &vce_comp_method[6];
    VoiceRate rate = VoiceRate::hz8000;
    VoiceEventMasks events;
};

inline constexpr u8 lowest_voice_gain = 121, nominal_voice_gain = 128, highest_voice_gain = 131;

// Reset on entering class 8, and by +VIP.
struct VoiceParameters {
    u8 receive_gain = highest_voice_gain;
    u8 transmit_volume = highest_voice_gain;
    u8 microphone_gain = nominal_voice_gain;
    u8 speaker_gain = nominal_voice_gain;
    u8 silence_sensitivity = nominal_voice_gain;
    u8 silence_interval = 50;    // 0.1 s
    u8 tone_duration = 35;       // 10 ms
    u8 ringback_gone_time = 0;   // 0.1 s without ring-back: the call has been answered
    u8 ringback_never_time = 0;  // s without any: likewise
};

inline VoiceFormat voice_format;
inline VoiceParameters voice_parameters;
inline u8 vce_inactivity_time = 0;  // s without data from the host while playing; 0: no limit

}  // namespace k41::controller
