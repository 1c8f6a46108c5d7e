/*
 * Takes and releases the pump's work memory as one unit: the first part that fails ends the chain,
 * and whatever was obtained is handed back.
 */
#include "modem/datapump/shell/work_memory.h"

#include "modem/datapump/dsp/resampler.h"
#include "modem/veks/veks.h"

namespace k41::pump {

bool QawInitAlloc(WorkMemory& memory) {
    qawInitVEK();  // without a better variant the generic one serves
    const bool complete = allocate(memory.fft64) && VoiceInitAlloc(memory.voice) &&
                          ResamplerQAWAllocInit(memory.resampler) && Phase2InitAlloc(memory.phase2) &&
                          V34InitAlloc(memory.v34) && V90InitAlloc(memory.v90) && V92InitAlloc(memory.v92);
    // Parts after the failed one were never reached, so every release must cope with an untouched
    // part.
    if (!complete) QawFree(memory);
    return complete;
}

void QawFree(WorkMemory& memory) {
    release(memory.fft64);
    VoiceFree(memory.voice);
    ResamplerQAWFree(memory.resampler);
    Phase2Free(memory.phase2);
    V34Free(memory.v34);
    V90Free(memory.v90);
    V92Free(memory.v92);
}

}  // namespace k41::pump
