// What the fax glue asks of the engine of a service class, and what the engine answers.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

enum class FaxResult : u8 {
    running,        // a step was taken, and another may follow at once
    waiting,        // nothing more to do in this pass
    ok,             // these four return to command mode with that result code
    no_carrier,     //
    error,          //
    wrong_carrier,  //
    connect,        // the engine needs the terminal, which is in command mode
    hang_up,
};

struct FaxEngine {
    void (*connect)(bool originated);
    FaxResult (*background)();
    void (*timer)();  // every 10 ms
    void (*hang_up)();
};

// An engine is always at one step, which is a function; the step moves it on by naming the next.
using FaxStep = FaxResult (*)();

}  // namespace k41::controller
