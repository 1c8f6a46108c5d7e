#include "modem/datapump/dsp/resampler.h"

#include <algorithm>
#include <span>

#include "modem/datapump/dsp/filter_design.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

constexpr int max_taps = 128;

// At the raised rate, of gain L, with its edge a little inside the narrower of the two bands.
template <int L, int M, std::size_t N>
constexpr auto low_pass = design::quantised<i32>(design::scaled(design::low_pass<N>(0.47 / std::max(L, M), 1, 4.5), L));

struct Conversion {
    RatePair pair;
    int in_length;
    int up, down;
    std::span<const i32> taps;
};

template <int L, int M, std::size_t N>
constexpr Conversion row(RatePair pair, int in_length) {
    return {pair, in_length, L, M, low_pass<L, M, N>};
}

using enum RatePair;

// clang-format off
constexpr Conversion conversions[] = {
    //   L   M  taps                           block
    row< 5,  6,  64>(by_5_6,                    96),  // also any pair not listed
    row<10,  9, 128>(by_10_9,                   96),
    row< 7,  9, 128>(by_7_9,                    96),
    row< 1,  6,  97>(from_48000_to_8000,       480),
    row< 6,  1,  97>(from_8000_to_48000,        80),
    row< 5,  3, 128>(from_4800_to_8000,         48),
    row< 2,  1,  64>(from_4800_to_9600,         48),
    row<10,  9, 128>(from_7200_to_8000,         72),
    row<10,  9, 128>(from_7200_to_8000_short,   48),
    row< 4,  3,  64>(from_7200_to_9600,         72),
    row< 3,  5, 128>(from_8000_to_4800,         80),
    row< 9, 10, 128>(from_8000_to_7200,         80),
    row< 6,  5,  64>(from_8000_to_9600,         80),
    row<11,  8, 128>(from_8000_to_11025,        80),
    row< 5,  6,  64>(from_9600_to_8000,         96),
    row< 8,  7, 128>(from_9600_to_11025,        96),
    row< 8, 11, 128>(from_11025_to_8000,       110),
    row< 7,  8, 128>(from_11025_to_9600,       110),
};
// clang-format on

const Conversion& conversion_for(RatePair pair) {
    const auto* found = std::ranges::find(conversions, pair, &Conversion::pair);
    return found == std::end(conversions) ? conversions[0] : *found;
}

}  // namespace

bool ResamplerQAWAllocInit(u8*& firMemory) {
    int size = 0;
    veksFIRGetStateSize32s_16s(max_taps, &size);
    firMemory = veksMalloc_8u(size);
    return firMemory != nullptr;
}

void ResamplerQAWFree(u8*& firMemory) {
    veksFree(firMemory);
    firMemory = nullptr;
}

void ownResampleInit(ResamplerState& state, RatePair pair) {
    const Conversion& conversion = conversion_for(pair);
    state.inLength = conversion.in_length;
    state.up = conversion.up;
    state.down = conversion.down;
    state.length = state.inLength * state.up / state.down;
    if (state.rateCode == pair) return;
    veksFIRInit32s_16s(&state.firState, conversion.taps.data(), static_cast<int>(conversion.taps.size()), 0, nullptr,
                       state.firMemory);
    state.rateCode = pair;
}

VekStatusCode ownResample(ResamplerState& state, const i16* src, i16* dst, int& phase, int scale) {
    i16* const raised = state.buffer.data();
    int up_phase = 0;  // every block starts on an input sample, wherever the decimation stands
    VekStatusCode status = veksSampleUp_16s(src, state.inLength, raised, &state.length, state.up, &up_phase);
    if (status == VekStatusCode::ok) status = veksFIR32s_16s_ISfs(raised, state.length, state.firState, 15 + scale);
    if (status == VekStatusCode::ok)
        status = veksSampleDown_16s(raised, state.length, dst, &state.length, state.down, &phase);
    return status;
}

}  // namespace k41::pump
