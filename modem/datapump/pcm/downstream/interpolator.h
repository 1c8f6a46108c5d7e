// From the codec's clock to the network's: each block is up-sampled threefold to 28,800 Hz, and a spline then picks
// three samples for each symbol at the instants that the timing recovery chooses.
#pragma once

#include <array>

#include "modem/datapump/pcm/downstream/front_end.h"

namespace k41::pump {

constexpr int samples_per_pcm_symbol = 3;
using SymbolTriplet = std::array<i16, samples_per_pcm_symbol>;

// Where one sample lies: `step` (1 or 2) up-sampled samples after the last, plus a fraction.
struct SamplingInstant {
    i32 fraction = 0;  // Q30
    int step = 0;
};
using SymbolInstants = std::array<SamplingInstant, samples_per_pcm_symbol>;

struct V9xRxInterpolator {
    static constexpr int up_factor = 3;
    static constexpr int ring_size = 512;
    static constexpr int spline_taps = 5;

    std::array<VekFirState*, up_factor> phases{};
    std::array<i16, 2 * ring_size> ring{};  // stored twice, so that a window never wraps
    int write_position = 0;
    int read_position = 0;
    int unread = -(spline_taps - 1);

    bool has_samples_for(const SymbolInstants& at) const { return at[0].step + at[1].step + at[2].step < unread; }
};

void v9xRxInterpolatorInit(V9xRxInterpolator& interpolator, V90WorkMem& memory);
void v90UpSampler(V9xRxInterpolator& interpolator, const PcmBlock& block);
SymbolTriplet v9xRxInterpolator(V9xRxInterpolator& interpolator, const SymbolInstants& instants);

}  // namespace k41::pump
