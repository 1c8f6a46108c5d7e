// The pump's measurements of a V.34 or PCM link. They are fetched from its memory once after each training, one read
// on each pass, and most go straight into the #UD record.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

// What only ATI34 shows.
inline i16 measured_timing_offset_ppm = 0;
inline i16 measured_frequency_offset = 0;  // in 1/65536 of the symbol rate, in 0.01 Hz

}  // namespace k41::controller
