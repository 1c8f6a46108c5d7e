// The hang-up state, through which every call ends, and the hook itself.
#pragma once

#include "modem/controller/at/result_code.h"

namespace k41::controller {

inline constexpr u16 long_space_send_time = 255;  // 10 ms ticks

void off_hook();
void on_hook();

// Ends a connected call, taking the data link down in good order first.
void hangup_connection(AcuResultCode result);

// Originates, after a look at the line when the product asks for one.
void enable_onhook_status();

void hangup_at_bg();
void forget_call();  // clears the flags that belong to one call

// Event handlers.
void proc_at_hangup();
void proc_line_unavailable();
void proc_line_in_use();
void proc_digital_line_detected();

}  // namespace k41::controller
