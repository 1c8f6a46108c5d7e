// The V.32 receiver's gain controls.
#pragma once

#include "modem/datapump/lowspeed/qam/iq.h"

namespace k41::pump::v32 {

// Holds the mean power at `reference`. The gain is gain * 2^(exponent - 31).
struct V32AgcRecord {
    i32 reference = 0;
    i32 gain = 0x30000000;
    int exponent = 3;
    i32 energy = 0;
};

inline Iq RunAGC_R(V32AgcRecord& agc, Iq x) {
    constexpr i32 clip_level = 24000;
    const Iq y = clipped(x * (agc.gain >> 16) >> (15 - agc.exponent), clip_level);
    agc.energy += (dot(y, y) - agc.energy) >> 4;
    return y;
}

inline i32 RunAGC_S(V32AgcRecord& agc, i32 x) { return RunAGC_R(agc, {x, 0}).i; }

inline void AdaptV32AGC(V32AgcRecord& agc) {
    constexpr i32 step = 0x4000, top = 0x60000000;
    constexpr int highest_exponent = 7;
    agc.gain += step * ((agc.reference - agc.energy) >> 16);
    if (agc.gain > top && agc.exponent == highest_exponent) {
        agc.gain = top;
    } else if (agc.gain > top) {
        agc.gain /= 2;
        ++agc.exponent;
    } else if (agc.gain <= top / 2) {
        agc.gain *= 2;
        --agc.exponent;
    }
}

// A slower control for the answering modem's 1800 Hz detectors, moving by a fixed fraction of its gain.
struct GainAdjuster {
    i32 power = 0;
    i32 gain = 2 << 24;  // Q24

    bool hears_nothing() const { return gain >> 16 > 16000; }
};

inline i32 GainAdjust(GainAdjuster& adjuster, i32 x) {
    constexpr i32 step = 24000, wanted_power = 0x4000000, limit = 0x4000;
    const i32 gain = adjuster.gain >> 16;
    const i32 y = std::clamp(x * gain >> 8, -limit, limit);
    adjuster.power += (y * y - adjuster.power) >> 3;
    adjuster.gain = std::min(adjuster.gain + step * (((wanted_power - adjuster.power) >> 16) * gain >> 15), 0x3FFFFFFF);
    return y;
}

}  // namespace k41::pump::v32
