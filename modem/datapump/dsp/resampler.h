// Block sample-rate conversion by a ratio L/M: insert zeros, low-pass, keep every Mth sample.
#pragma once

#include <array>

#include "modem/common/types.h"
#include "modem/veks/types.h"

namespace k41::pump {

enum class RatePair : i32 {
    none = 0,
    by_10_9 = 72,  // of 96 samples, as the next two
    by_5_6 = 96,
    by_7_9 = 102,
    from_48000_to_8000 = 488,
    from_8000_to_48000 = 848,
    from_4800_to_8000 = 4880,
    from_4800_to_9600 = 4896,
    from_7200_to_8000 = 7280,
    from_7200_to_9600 = 7296,
    from_8000_to_4800 = 8048,
    from_8000_to_7200 = 8072,
    from_8000_to_9600 = 8096,
    from_9600_to_8000 = 9680,
    from_11025_to_8000 = 11080,
    from_11025_to_9600 = 11096,
    from_7200_to_8000_short = 72801,  // 48 samples in; the others take 10 ms
    from_8000_to_11025 = 80110,
    from_9600_to_11025 = 96110,
};

struct ResamplerState {
    u8* firMemory = nullptr;  // from ResamplerQAWAllocInit
    VekFirState* firState = nullptr;
    RatePair rateCode = RatePair::none;
    int inLength = 0;
    int length = 0;  // of the last output
    int up = 0, down = 0;
    std::array<i16, 1000> buffer{};
};

bool ResamplerQAWAllocInit(u8*& firMemory);
void ResamplerQAWFree(u8*& firMemory);

// The filter keeps its history when the pair is the one already in use.
void ownResampleInit(ResamplerState& state, RatePair pair);

// Converts inLength samples. `phase` carries the decimation from block to block; `scale` attenuates by 2^scale.
VekStatusCode ownResample(ResamplerState& state, const i16* src, i16* dst, int& phase, int scale = 0);

}  // namespace k41::pump
