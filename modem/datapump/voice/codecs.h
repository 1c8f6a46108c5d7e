// The voice codecs. A sample crosses the data window as one code byte (two, low first, for 16-bit linear); the
// controller packs ADPCM codes for the host.
#pragma once

#include <span>

#include "modem/common/types.h"
#include "modem/cram/voice.h"

namespace k41::pump {

// The ADPCM predictor; the other codecs have no memory.
struct VoiceCodecState {
    i16 predicted = 0;
    u8 step_index = 0;
};

struct VoiceCodec {
    std::size_t bytes_per_sample = 1;
    void (*encode)(VoiceCodecState&, std::span<const i16> samples, u8* codes) = nullptr;
    void (*decode)(VoiceCodecState&, const u8* codes, std::span<i16> samples) = nullptr;
};

VoiceCodec vceCodecInit(VoiceCodecType type);

}  // namespace k41::pump
