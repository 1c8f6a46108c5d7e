// The line-quality monitor: samples the pump's signal quality every 100 ms while online, and asks for a retrain, a
// lower rate or a higher one when it has stayed poor or good for long enough.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/registers.h"

namespace k41::controller {

inline bool fffb_enabled = false;  // this call may fall forward and back
inline SignalQuality signal_quality = SignalQuality::good;

void test_line_quality();
void line_quality_timer();  // timer context, every 10 ms

// Whether the monitor may act on what it finds. When it may not, an unusable signal ends the call instead.
bool line_quality_may_adapt();
bool signal_stays_unusable();

void stop_quality_timers();
void forget_rate_attempts();  // at the end of a call
void restart_bit_error_count();

}  // namespace k41::controller
