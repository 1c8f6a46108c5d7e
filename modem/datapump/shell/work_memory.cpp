#include "modem/datapump/shell/work_memory.h"

#include "modem/datapump/dsp/resampler.h"
#include "modem/veks/veks.h"

namespace k41::pump {

bool QawInitAlloc(WorkMemory& memory) {
    qawInitVEK();  // without a better variant the generic one serves
    const bool complete = allocate(memory.fft64) && ResamplerQAWAllocInit(memory.resampler);
    if (!complete) QawFree(memory);
    return complete;
}

void QawFree(WorkMemory& memory) {
    release(memory.fft64);
    ResamplerQAWFree(memory.resampler);
}

}  // namespace k41::pump
