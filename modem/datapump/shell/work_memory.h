// The pump's dynamic memory: allocated at the first start-up command, so that no block pass ever allocates.
#pragma once

#include "modem/datapump/dsp/spectrum.h"
#include "modem/datapump/pcm/work_memory.h"
#include "modem/datapump/v34/work_list.h"
#include "modem/datapump/voice/work_memory.h"

namespace k41::pump {

struct WorkMemory {
    Fft64 fft64;
    u8* resampler = nullptr;
    Ph2LibObjects phase2;
    V34WorkList v34;
    VoiceWorkMemory voice;
    V90WorkMem v90;
    V92WorkMem v92;
};

bool QawInitAlloc(WorkMemory& memory);  // all or nothing
void QawFree(WorkMemory& memory);

}  // namespace k41::pump
