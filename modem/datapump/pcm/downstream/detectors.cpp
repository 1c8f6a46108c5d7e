/*
 * Follows sample energies to catch Sd turning into Sd-bar, and the signs of sliced symbols to
 * catch R and its reversal. Each call adds one sample or one frame to the detector's own history,
 * so calls must come in line order.
 */
#include "modem/datapump/pcm/downstream/detectors.h"

#include <cstdlib>
#include <utility>

namespace k41::pump {

bool SdDetector::V90SdDetRun(i16 sample) {
    constexpr int least_steady_symbols = 192;
    const auto smooth = [](i32& energy, i64 x) { energy = static_cast<i32>((3 * i64{energy} + (x * x >> 15)) / 4); };

    // Read before the push, while past_[lag - 1] is still the sample twelve symbols back.
    const i32 sum = sample + past_[lag - 1], difference = sample - past_[lag - 1];
    past_.push(sample);
    smooth(alike_, sum - std::exchange(last_sum_, sum));
    smooth(unlike_, difference + std::exchange(last_difference_, difference));

    // The reversal itself takes a count off, so a run must have reached 194 to be reported.
    steady_symbols_ = unlike_ < alike_ / 8 ? steady_symbols_ + 1 : std::max(0, steady_symbols_ - 1);
    return steady_symbols_ > least_steady_symbols && unlike_ > alike_;
}

bool RDetector::V90DecRdt(const SlicedFrame& sliced, const PerSlot<ReferencePoints>& references) {
    for (int slot = 0; slot < frame_slots; ++slot) {
        // The next point down counts too: noise may be why the far end wants to renegotiate.
        if (std::abs(sliced[slot]) < references[slot].count - 1) {
            // All ones cannot match r_changes until five whole frames have shifted them out.
            changes_ = ~0u;
            return false;
        }
        add_sign(sliced[slot] < 0);
    }
    return sees_r();
}

bool RDetector::V90DecRd_(const SlicedFrame& sliced) {
    u32 signs = 0;
    for (const i16 point : sliced) signs = signs << 1 | (point < 0);
    return std::popcount(signs ^ std::exchange(last_frame_signs_, signs)) >= frame_slots - 1;
}

}  // namespace k41::pump
