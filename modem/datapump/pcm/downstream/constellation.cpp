#include "modem/datapump/pcm/downstream/constellation.h"

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/pcm/downstream/equaliser.h"
#include "modem/datapump/v34/arithmetic.h"

namespace k41::pump {
namespace {

// ITU-T V.90 Table 15: the greatest rms level for each limit, from -0.5 dBm0 down in steps of 0.5 dB.
constexpr std::array<i32, power_limit_count> rms_limits = {
    15124, 14276, 13480, 12724, 12012, 11340, 10708, 10108, 9544, 9008, 8504, 8028, 7580, 7156, 6756, 6380,
    6020,  5684,  5368,  5068,  4784,  4516,  4264,  4024,  3800, 3588, 3388, 3196, 3020, 2852, 2692, 2540};

// Symbol errors per million, and the distance over the rms noise (Q9) that gives them.
// clang-format off
constexpr std::array<u16, 16> errProbTbl = { 831,  420,   13,   12,   11,   10,    9,    8,    7,    6,    5,    4,    3,    2,    1,     0};
constexpr std::array<u16, 16> D_2Sig     = {3628, 3808, 4628, 4645, 4664, 4685, 4707, 4732, 4760, 4793, 4831, 4877, 4936, 5019, 5119, 17408};
// clang-format on

int rms_of(int mse) { return std::max(1, sqrt_16u(static_cast<u16>(mse)) >> 7); }

int getDmin(int mse, int error_target) { return D_2Sig[nearest_index(errProbTbl, error_target)] * rms_of(mse) >> 9; }

struct SlotPoints {
    UcodeMask mask;
    int count = 0;
    i64 energy = 0;

    i64 power() const { return energy / count; }
    void add(int ucode, i64 level) {
        mask.add(ucode);
        ++count;
        energy += level * level;
    }
    void remove(int ucode, i64 level) {
        mask.remove(ucode);
        --count;
        energy -= level * level;
    }
};

// From the smallest level upwards, takes each that is `distance` above the last, until the power would exceed `budget`.
SlotPoints pick_points(const LevelTable& levels, const LevelTable& power_levels, int end_point, int distance,
                       i64 budget) {
    int ucode = 1;
    while (ucode < end_point && 2 * levels[ucode] < distance) ++ucode;
    SlotPoints points;
    points.add(ucode, power_levels[ucode]);
    for (int last = levels[ucode]; ++ucode <= end_point;) {
        if (levels[ucode] - last < distance) continue;
        if (points.energy + power_levels[ucode] * power_levels[ucode] > (points.count + 1) * budget) break;
        points.add(ucode, power_levels[ucode]);
        last = levels[ucode];
    }
    return points;
}

// Each slot may use the power that those before it have left over.
PerSlot<SlotPoints> genConstellationMasks(const V9xConstellation& constellation, const V9xDilAnalysis& dil,
                                          int distance) {
    PerSlot<SlotPoints> slots;
    i64 budget = 0;
    for (int slot = 0; slot < frame_slots; ++slot) {
        budget += constellation.power_limit;
        slots[slot] = pick_points(dil.levels[slot], *constellation.power_levels[slot], dil.end_point, distance, budget);
        budget -= slots[slot].power();
    }
    return slots;
}

u64 combinations(const PerSlot<SlotPoints>& slots) {
    u64 product = 1;
    for (const SlotPoints& points : slots) product *= points.count;
    return product;
}

int getNumberOfModEncoderBits(const V9xConstellation& constellation, const V9xDilAnalysis& dil, int distance) {
    return findMSB_64u(combinations(genConstellationMasks(constellation, dil, distance)));
}

// The weakest place in a slot's points, and the errors to be expected from the slot.
struct Weakness {
    int ucode;
    int error_rate;
};

Weakness getSlotErrorProbability(const LevelTable& levels, const UcodeMask& mask, int rms_noise) {
    const auto for_each_distance = [&](auto visit) {
        int below = -1;
        for (int ucode = 0; ucode < ucode_count; ++ucode) {
            if (!mask.has(ucode)) continue;
            visit(ucode, below < 0 ? 2 * levels[ucode] : levels[ucode] - levels[below]);
            below = ucode;
        }
    };
    int least = std::numeric_limits<int>::max(), weakest = 0, points = 0, close_points = 0;
    for_each_distance([&](int ucode, int distance) {
        if (distance <= least) least = distance, weakest = ucode;
        ++points;
    });
    // Distances up to 1.4 times the least, in Q9, are as likely to be mistaken.
    for_each_distance([&](int, int distance) { close_points += distance <= (least * 717) >> 9; });
    return {weakest, close_points * errProbTbl[nearest_index(D_2Sig, least * 512 / rms_noise)] * 32 / points};
}

struct PointChoice {
    int slot, ucode;
};

// Over the power limit, the loudest slot's top point; else the point most likely to be mistaken.
PointChoice getPointToBeRemoved(const PerSlot<SlotPoints>& slots, const V9xDilAnalysis& dil, i64 power_limit,
                                int rms_noise) {
    i64 total_power = 0;
    PerSlot<Weakness> weaknesses;
    for (int slot = 0; slot < frame_slots; ++slot) {
        total_power += slots[slot].power();
        weaknesses[slot] = getSlotErrorProbability(dil.levels[slot], slots[slot].mask, rms_noise);
    }
    if (total_power / frame_slots < power_limit) {
        const auto worst = std::ranges::max_element(weaknesses, {}, &Weakness::error_rate);
        return {static_cast<int>(worst - weaknesses.begin()), worst->ucode};
    }
    const auto loudest = std::ranges::max_element(slots, {}, &SlotPoints::power);
    int top = ucode_count - 1;
    while (!loudest->mask.has(top)) --top;
    return {static_cast<int>(loudest - slots.begin()), top};
}

// Removes points for as long as enough combinations are left for the rate.
void v9xTuneConstellation(PerSlot<SlotPoints>& slots, const V9xConstellation& constellation, const V9xDilAnalysis& dil,
                          int mse) {
    for (;;) {
        const auto [slot, ucode] = getPointToBeRemoved(slots, dil, constellation.power_limit, rms_of(mse));
        const u64 left = combinations(slots) / slots[slot].count * (slots[slot].count - 1);
        if (left >> constellation.modulus_bits() == 0) return;
        slots[slot].remove(ucode, (*constellation.power_levels[slot])[ucode]);
    }
}

// The pole of a first-order section with its corner at `hz`: (1 - sin w) / cos w in Q6, w = 2 pi hz / 8000, worked
// in integers on the phase-2 sine table, so that both ends of a call round it alike.
u8 getIIRTap(int hz) {
    constexpr i32 sine_peak = 32700;  // of that table
    const CosSin wave = SINCOS(static_cast<u16>((hz << 15) / (pcm_symbol_rate / 2)));
    const i32 cosine = wave.cos == 0 ? 1 : wave.cos;
    return static_cast<u8>(((((sine_peak - wave.sin) << 14) / cosine) + 128) >> 8);
}

}  // namespace

u32 powerLimits(int limit_index) { return rms_limits[limit_index] * rms_limits[limit_index]; }

void v9xConstellationGenerationInit(V9xConstellation& constellation, const V9xDilAnalysis& dil, DownstreamPower power,
                                    int error_target) {
    constellation.power_limit = (i64{powerLimits(power.limit_index)} << 28) / (dil.pad_gain * dil.pad_gain);
    constellation.error_target = error_target;
    constellation.scale_word = static_cast<u16>(sat16((1 << 27) / dil.pad_gain));  // 1 / pad, Q13
    for (int slot = 0; slot < frame_slots; ++slot)
        constellation.power_levels[slot] = power.measured_at_codec ? &dil.levels[slot] : &pcm_Law(power.law);
}

int v9xGetRxDataRate(V9xConstellation& constellation, const V9xDilAnalysis& dil, int mse, int error_target,
                     u32 rate_mask) {
    if (mse == V90Equaliser::unusable_mse) return 0;
    constellation.dmin = getDmin(mse, error_target);
    const int spare_bits =
        getNumberOfModEncoderBits(constellation, dil, constellation.dmin) - constellation.modulus_bits();
    const int highest = std::clamp(constellation.rate_number + spare_bits, 0, highest_rate_number);
    return static_cast<int>(std::bit_width(rate_mask & rates_up_to(highest)));
}

void v9xSetConstellation(V9xConstellation& constellation, const V9xDilAnalysis& dil, int mse) {
    const int step = 8 * no_pad / dil.pad_gain;  // the codec's finest
    const auto bears_rate = [&](int distance) {
        return getNumberOfModEncoderBits(constellation, dil, distance) >= constellation.modulus_bits();
    };
    // The last rate search may have been a trial for another rate than the one in use.
    while (constellation.dmin > step && !bears_rate(constellation.dmin)) constellation.dmin -= step;
    while (bears_rate(constellation.dmin + step)) constellation.dmin += step;

    PerSlot<SlotPoints> slots = genConstellationMasks(constellation, dil, constellation.dmin);
    v9xTuneConstellation(slots, constellation, dil, mse);
    for (int slot = 0; slot < frame_slots; ++slot) {
        constellation.masks[slot] = slots[slot].mask;
        constellation.received_masks[slot] = {};
        for (int ucode = 0; ucode < ucode_count; ++ucode)
            if (slots[slot].mask.has(ucode)) constellation.received_masks[slot].add(dil.delivered[slot][ucode]);
    }
}

void v9xSetFixedConstellation(V9xConstellation& constellation) {
    constexpr int modulus_bits = 20;
    UcodeMask mask;
    for (const int ucode : {32, 34, 36, 38, 52, 56, 60, 70, 78, 92, 104}) mask.add(ucode);
    constellation.masks.fill(mask);
    constellation.received_masks.fill(mask);
    constellation.scale_word = 1 << 13;
    constellation.rate_number += modulus_bits - constellation.modulus_bits();
}

std::array<u8, 4> v9xGetSpectralShapingTaps(int low_hz, int high_hz) {
    constexpr u8 plus_one = 64, minus_one = 192;  // zeros at DC and at 4 kHz
    return {plus_one, minus_one, getIIRTap(low_hz), getIIRTap(high_hz)};
}

}  // namespace k41::pump
