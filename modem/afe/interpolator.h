// Rate conversion by straight lines between samples: good enough for a monitor loudspeaker.
#pragma once

#include <span>

#include "modem/common/types.h"

namespace k41 {

struct LinearInterpolator {
    i32 phase = 0;  // Q15, between two input samples
    i32 step = 0;   // Q15 input samples for each output sample
    i32 last = 0;   // of the previous block
    i32 carry = 0;  // 1 when the next output lies before the next block's first sample
};

// False, and both rates are taken as 8000 Hz, unless both are positive.
bool ownLinearInterpolatorInit_16s(LinearInterpolator& state, int in_rate, int out_rate);

// Returns the number of samples made.
int ownLinearInterpolator_16s(LinearInterpolator& state, std::span<const i16> in, std::span<i16> out);

}  // namespace k41
