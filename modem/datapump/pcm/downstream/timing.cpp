#include "modem/datapump/pcm/downstream/timing.h"

#include <algorithm>
#include <cstdlib>

#include "modem/common/fixed_point.h"

namespace k41::pump {
namespace {

constexpr int seed_tolerance = 3 * timing_units_per_ppm - 1;
constexpr int largest_magnitude_change = 767;

// A value that was sampled off time has moved from its decision towards one neighbour. When the other neighbour does
// not pull the same way, this is how far, as a Q15 fraction of the distance.
i32 pull_towards(i32 neighbour, i32 other, i32 value, i32 decision) {
    const bool upwards = decision < value && value < neighbour && other <= decision;
    const bool downwards = decision > value && value > neighbour && other >= decision;
    return upwards || downwards ? ((decision - value) << 15) / (decision - neighbour) : 0;
}

}  // namespace

void v9xSyncRecoveryInit(V90TimingRecovery& timing, i16 last_timing_word, int offset_ppm) {
    const i16 measured = sat16(offset_ppm * timing_units_per_ppm);
    const bool agree = last_timing_word != 0 && std::abs(measured - last_timing_word) <= seed_tolerance;
    timing = {};
    timing.integrator = (agree ? last_timing_word : measured) << 16;
    V90SrUpdatePll(timing);
}

void V90SrEstimateTimErr(V90TimingRecovery& timing, i16 value, i16 decision) {
    const auto [middle, earlier] = timing.history;
    i32 error = 0;
    if (timing.mode == TimingErrorMode::decisions) {
        error = pull_towards(earlier, decision, timing.last_value, middle) -
                pull_towards(decision, earlier, timing.last_value, middle);
    } else if (timing.mode == TimingErrorMode::magnitudes) {
        const int change = abs_sat(value) - abs_sat(earlier);
        if (std::abs(change) <= largest_magnitude_change) error = 2 * change;
    }
    timing.error = std::clamp<i32>(error, -timing.error_limit, timing.error_limit);
    timing.history = {timing.mode == TimingErrorMode::magnitudes ? value : decision, middle};
    timing.last_value = value;
}

void V90SrUpdatePll(V90TimingRecovery& timing) {
    constexpr i32 whole_sample = V90TimingRecovery::sample_period << 15;
    const i32 advance = (V90TimingRecovery::nominal_excess << 15) + (timing.gains.proportional * timing.error >> 2) +
                        (timing.slew << 16);
    for (SamplingInstant& instant : timing.instants) {
        timing.integrator = sat32(i64{timing.integrator} + (timing.gains.integral * timing.error >> 2));
        timing.phase = std::max(0, timing.phase + advance + round_shift(timing.integrator / 2, 12));
        instant.step = 1 + timing.phase / whole_sample;
        timing.phase %= whole_sample;
        instant.fraction = static_cast<i32>((i64{timing.phase} << 15) / V90TimingRecovery::sample_period);
    }
}

}  // namespace k41::pump
