// The controller's way to the pump: the shared memory's register file, and the doorbell.
#pragma once

#include "modem/common/types.h"

namespace k41 {

// The 256 registers; null until the card has been brought up.
extern u8* pMappedComram;

// Runs the pump's command dispatch in the caller's thread, under the pump's lock.
void InterruptDSP();

}  // namespace k41
