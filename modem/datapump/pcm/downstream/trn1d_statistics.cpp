#include "modem/datapump/pcm/downstream/trn1d_statistics.h"

#include <cstdlib>
#include <limits>

#include "modem/common/fixed_point.h"
#include "modem/veks/veks.h"

namespace k41::pump {
namespace {

// The equaliser has shared any difference between the slots out among them, so its gain may be 1.3% off. Q14.
constexpr int lowest_gain = 16172, highest_gain = 16592, gain_step = 4;

i16 mean_of(std::span<const i16> x) {
    i16 mean = 0;
    veksMean_16s_Sfs(x.data(), static_cast<int>(x.size()), &mean, 0);
    return mean;
}

// The size of one spectral line, as |real| + |imaginary|, at a frequency whose cosine and sine are whole numbers.
i32 ownGoertz_Direct_16s(std::span<const i16> x, int cos, int sin) {
    i32 last = 0, previous = 0;
    for (const i16 sample : x) previous = std::exchange(last, sample + 2 * cos * last - previous);
    return std::abs(cos * last - previous) + std::abs(sin * last);
}

}  // namespace

void v9xHalfRBSDetector(const Trn1dMagnitudes& magnitudes, SlotTypes& types) {
    for (int slot = 0; slot < frame_slots; ++slot) {
        auto ripple = magnitudes.rings[slot];
        veksSubC_16s_I(mean_of(ripple), ripple.data(), Trn1dMagnitudes::depth);
        i32 half_of_all = 0;
        veksNorm_L1_16s32s_Sfs(ripple.data(), Trn1dMagnitudes::depth, &half_of_all, 1);
        if (ownGoertz_Direct_16s(ripple, -1, 0) + ownGoertz_Direct_16s(ripple, 0, 1) > half_of_all)
            types.set(slot, SlotType::excluded);
    }
}

void v9xAdjustReferencePoints(const Trn1dMagnitudes& magnitudes, CodecLaw law, SlotTypes types,
                              PerSlot<ReferencePoints>& references) {
    // Nothing, for an excluded slot; then the half steps from 1.5 below the training Ucode to 1.5 above.
    std::array<i16, 8> candidates{};
    for (int i = 1; i < std::ssize(candidates); ++i)
        candidates[i] =
            wrap16((pcm_Law(law)[training_ucode - 2 + i / 2] + pcm_Law(law)[training_ucode - 2 + (i + 1) / 2]) / 2);

    PerSlot<i16> means;
    for (int slot = 0; slot < frame_slots; ++slot)
        means[slot] = types[slot] == SlotType::excluded ? 0 : mean_of(magnitudes.rings[slot]);

    int least_error = std::numeric_limits<int>::max();
    for (i16 gain = lowest_gain; gain <= highest_gain; gain += gain_step) {
        auto scaled = candidates;
        veksMulC_16s_ISfs(gain, scaled.data(), std::ssize(scaled), 14);
        PerSlot<i16> nearest;
        int error = 0;
        for (int slot = 0; slot < frame_slots; ++slot) {
            nearest[slot] = scaled[nearest_index(scaled, means[slot])];
            error += std::abs(means[slot] - nearest[slot]);
        }
        if (error > least_error) continue;
        least_error = error;
        for (int slot = 0; slot < frame_slots; ++slot) references[slot].assign({nearest[slot]});
    }
}

}  // namespace k41::pump
