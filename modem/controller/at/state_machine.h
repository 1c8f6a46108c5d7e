// The ACU's state machine: tables that turn an event into a change of state and a handler.
#pragma once

#include "modem/controller/at/events.h"

namespace k41::controller {

void acu_bg();                             // the current state's background function
void acu_dispatch(const AcuEvent& event);  // the state changes first, so a handler may change it again

}  // namespace k41::controller
