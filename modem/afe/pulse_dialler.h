// Times dial pulses to the millisecond, finer than the block pass could, in a kernel work item. The front end creates,
// sets up and deletes it as the pump asks it to dial (AFESetPulseDial).
#pragma once

#include "modem/common/types.h"

namespace k41 {

struct AFEContext;
struct PrecDialer;

PrecDialer* CreatePrecDialer(AFEContext& afe);  // null when there is no memory
void SetupPrecDialer(PrecDialer& dialer, int pulses, int breakMs, int makeMs);
void DeletePrecDialer(PrecDialer* dialer);
void Precdialer_Task();

// Queues the work item, and takes it back when the card stops: on return it is neither queued nor running.
void schedule_precdialer();
void cancel_precdialer();

}  // namespace k41
