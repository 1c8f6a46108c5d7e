// The controller's last resort: it says what happened and stays out of service until the port is closed.
#pragma once

#include "modem/common/types.h"

namespace k41 {

extern bool fatal_error_occurred;

void InitFatalErrorHandler();
void fatal_error(const char* file, int line);
void fault_handler(int code);
void CLM_ALERT();

// Only formats a message.
void k_assert(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace k41
