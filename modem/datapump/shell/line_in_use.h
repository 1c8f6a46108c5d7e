// Notices another telephone going off hook, by the step it makes in the noise of the on-hook line.
#pragma once

#include <span>

#include "modem/common/types.h"

namespace k41::pump {

struct LiudState {
    i32 hp0 = 0, hp1 = 0;  // high-pass integrators
    i32 slowAverage = 0, fastAverage = 0;
    int detectHold = 0;  // samples for which a detection stays on offer
    int settle = 0;
    int startGuard = 0;
};

void LIUDInit(LiudState& liud);
void LIUDetector(LiudState& liud, std::span<const i16> samples);
bool LIUDIsLineInUse(LiudState& liud);  // true once for each detection

}  // namespace k41::pump
