// The AT command unit (ACU) as the controller runtime sees it: one start, and one pass every 10 ms.
#pragma once

#include "modem/controller/at/state.h"

namespace k41::controller {

void master_init();  // the whole controller's start; run whenever acu_loop is clear
void ACU_Main();

void hard_reset();      // event handler: drops the call and has master_init run again
void reload_country();  // the stored country, or the default, without what a script has changed

}  // namespace k41::controller
