#include "modem/kernel/services/fatal_error.h"

#include <utility>

#include "modem/controller/at/state.h"
#include "modem/kernel/runtime.h"
#include "modem/kernel/services/wrappers.h"

namespace k41 {
namespace {

bool message_shown = false;

void halt() {
    QMTTaskSetMinRunTime(0);
    while (!QMTTaskEnding()) QMTTaskYield();
}

}  // namespace

bool fatal_error_occurred = false;

void InitFatalErrorHandler() { fatal_error_occurred = message_shown = false; }

void fatal_error(const char* file, int line) {
    if (!std::exchange(message_shown, true)) Debug_Printf("CLM FATAL ERROR!  File: %s at Line: %d\n", file, line);
    fault_handler(0);
}

void fault_handler(int code) {
    fatal_error_occurred = true;
    controller::acu_loop = false;
    Debug_Printf("fault_handler: code=%d\n", code & 0xFF);
    halt();
}

void CLM_ALERT() {
    Debug_Printf("CLM_ALERT: unexpected event\n");
    halt();
}

void k_assert(bool condition, const char* file, int line) {
    if (!condition) KdPrintf("Assertion failed at %s:%d\n", file, line);
}

}  // namespace k41
