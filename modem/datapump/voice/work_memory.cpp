#include "modem/datapump/voice/work_memory.h"

#include <algorithm>
#include <array>

#include "modem/datapump/dsp/resampler.h"
#include "modem/datapump/voice/speakerphone/acoustic_canceller.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

std::array<u8**, 5> resampler_areas(VoiceWorkMemory& memory) {
    return {&memory.record_fir, &memory.play_fir, &memory.detection_fir, &memory.capture_fir, &memory.render_fir};
}

}  // namespace

bool VoiceInitAlloc(VoiceWorkMemory& memory) {
    return std::ranges::all_of(resampler_areas(memory), [](u8** area) { return ResamplerQAWAllocInit(*area); }) &&
           veksFIRLMSMRInitAlloc32s_16s(&memory.acoustic_filter, nullptr, AcousticCanceller::tap_count, nullptr, 0, 1,
                                        0, 0) == VekStatusCode::ok;
}

void VoiceFree(VoiceWorkMemory& memory) {
    for (u8** area : resampler_areas(memory)) ResamplerQAWFree(*area);
    if (memory.acoustic_filter) veksFIRLMSMRFree32s_16s(memory.acoustic_filter);
    memory = {};
}

}  // namespace k41::pump
