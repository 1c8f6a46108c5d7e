// Carriers as Q15 unit vectors.
#pragma once

#include "modem/datapump/dsp/arithmetic.h"
#include "modem/datapump/lowspeed/qam/iq.h"

namespace k41::pump {

// The phase counts 65536 to the turn.
inline Iq phasor(u32 phase) {
    const CosSin unit = cossin(static_cast<u16>(phase));
    return {unit.cos, unit.sin};
}

}  // namespace k41::pump
