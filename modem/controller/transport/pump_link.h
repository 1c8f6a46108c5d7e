// The controller's way to the pump: the shared memory's register file, and the doorbell. The card's task sets both
// when it brings the card up, and clears them when it takes it down.
#pragma once

#include "modem/common/types.h"

namespace k41 {

// The 256 registers; null while there is no card.
extern u8* pMappedComram;

// Runs the pump's command dispatch in the caller's thread, under the pump's lock.
extern void (*InterruptDSP)();

}  // namespace k41
