// The library objects of the PCM modems, allocated once with the rest of the pump's working memory.
#pragma once

#include <array>

#include "modem/common/types.h"
#include "modem/veks/types.h"

namespace k41::pump {

struct V90WorkMem {
    static constexpr int feed_forward_taps = 102, feedback_taps = 4, predictor_taps = 96;
    static constexpr int fixed_equaliser_taps = 49, up_sampler_taps = 18;

    VekFirLmsMrState* feed_forward = nullptr;
    VekFirLmsMrState* feedback = nullptr;
    VekFirLmsMrState* predictor = nullptr;
    u8* fixed_equaliser = nullptr;
    std::array<u8*, 3> up_sampler{};
};

struct V92WorkMem {
    static constexpr int echo_taps = 100, up_sampler_taps = 165, fft_order = 6;

    VekFirLmsMrState* adaptive_echo = nullptr;
    u8* fixed_echo = nullptr;
    u8* up_sampler = nullptr;
    VekFftCtx_16s* fft = nullptr;  // for the call-waiting detector
    u8* fft_buffer = nullptr;
};

// After a failure, what was allocated stays for the matching Free.
bool V90InitAlloc(V90WorkMem& memory);
void V90Free(V90WorkMem& memory);
bool V92InitAlloc(V92WorkMem& memory);
void V92Free(V92WorkMem& memory);

}  // namespace k41::pump
