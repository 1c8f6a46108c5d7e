// The library objects of the voice pump, allocated once with the rest of the pump's working memory.
#pragma once

#include "modem/common/types.h"
#include "modem/veks/types.h"

namespace k41::pump {

struct VoiceWorkMemory {
    u8* record_fir = nullptr;
    u8* play_fir = nullptr;
    u8* detection_fir = nullptr;
    u8* capture_fir = nullptr;
    u8* render_fir = nullptr;
    VekFirLmsMrState* acoustic_filter = nullptr;
};

// Stops at the first failure; VoiceFree takes back whatever was allocated.
bool VoiceInitAlloc(VoiceWorkMemory& memory);
void VoiceFree(VoiceWorkMemory& memory);

}  // namespace k41::pump
