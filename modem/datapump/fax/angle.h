// The angle of a vector.
#pragma once

#include "modem/datapump/lowspeed/qam/carrier.h"

namespace k41::pump::fax {

// 65536 to the turn, by successive approximation. The components must fit in 16 bits.
inline u16 AtanGh(Iq vector) {
    u32 angle = 0;
    for (u32 step = 0x4000; step != 0; step /= 2) angle += cross(phasor(angle), vector) < 0 ? -step : step;
    return static_cast<u16>(angle);
}

}  // namespace k41::pump::fax
