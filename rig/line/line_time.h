// Time and level on the rig's telephone network.
//
// Time is counted in ticks of 2.016 MHz, which every codec rate divides. Signals are floats sampled at 16 kHz on the
// network's own clock, scaled so that an rms value of 1 is 0 dBm.
#pragma once

#include <cmath>
#include <cstdint>

#include "modem/common/const_math.h"

namespace rig {

using Ticks = std::int64_t;

inline constexpr Ticks ticks_per_second = 2'016'000;
inline constexpr Ticks ticks_per_ms = ticks_per_second / 1000;

// The number of a line sample, counted from time 0.
using LineIndex = std::int64_t;

inline constexpr int line_rate = 16'000;
inline constexpr Ticks ticks_per_line_sample = ticks_per_second / line_rate;

constexpr Ticks from_ms(double ms) { return static_cast<Ticks>(ms * ticks_per_ms); }
constexpr double to_seconds(Ticks time) { return static_cast<double>(time) / ticks_per_second; }
constexpr int line_samples(double ms) { return static_cast<int>(k41::cmath::round(ms * line_rate / 1000)); }

// The amplitude ratio of a gain in dB; equally, the rms value of a level in dBm.
inline float from_db(double db) { return static_cast<float>(std::pow(10.0, db / 20)); }

}  // namespace rig
