// Ringing and polarity reversals, found in the raw samples of the on-hook line.
#pragma once

#include <span>

#include "modem/common/types.h"

namespace k41::pump {

struct RingDetectorState {
    int above = 0, below = 0;  // samples on each side of the threshold
    int cycle = 0;             // samples since the last crest began
    u32 total = 0;
    bool in_crest = false;
    bool reported = false;  // the controller knows that it is ringing
    int valid_cycles = 0;
    int last_valid_cycles = 0;
    int max_gap = 0;
    int period_sum = 0;
};

void RingDetectInit(RingDetectorState& ring);
bool RingDetect(RingDetectorState& ring, std::span<const i16> block);  // true while ringing

struct PolarityCheckState {
    enum class Side : u8 { none, positive, negative };

    int high = 0, low = 0, middle = 0;
    Side side = Side::none;
};

inline void VoltagePolarityCheckInit(PolarityCheckState& state) { state = {}; }
bool VoltagePolarityCheck(PolarityCheckState& state, std::span<const i16> block);

}  // namespace k41::pump
