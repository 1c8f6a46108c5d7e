// What the controller runs on: a 10 ms tick, a background pass, and a yield with which a long loop inside the pass
// gives the processor back until the next pass is due.
#pragma once

#include "modem/common/types.h"

namespace k41 {

// What runs on it, set at start-up before the first RTS_Enable: `tick` every 10 ms in timer context, and `pass`, the
// background pass.
void RTS_Attach(void (*tick)(), void (*pass)());

void RTS_Enable();
void RTS_Disable();

// Lets the pass run to its end, and starts no other.
void RTS_Task_Terminate();

// The time between passes.
void RTS_Set_Timeout(u32 milliseconds);

// Milliseconds since the port was opened, in steps of 10.
u32 RTS_Get_Ticks();

// Once the port is closing a yield still lets time pass, but every loop around one must be bounded, or leave when
// QMTTaskEnding() says so.
void QMTTaskYield();
bool QMTTaskEnding();

// Both return the previous value.
u32 QMTTaskSetMinRunTime(u32 milliseconds);
u16 QMTTaskSetMinLoops(u16 calls);

// Nothing here calls these two or QMTTaskSetMinLoops: they serve a controller that would ask for an early pass.
void QMTTaskSchedule();
void TaskerInitStack(u32 stack);

}  // namespace k41
