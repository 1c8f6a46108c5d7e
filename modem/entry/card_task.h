// Joins the card, its driver, the shared memory and the pump into one running machine: bring-up, the interrupt, and
// the tasklet in which the pump makes one pass for each codec block.
#pragma once

#include "modem/entry/device.h"
#include "platform/interrupt.h"

namespace k41 {

// Everything that the first open acquires, the last close gives back. A failed bring-up holds nothing.
bool modem_init(const SoftcoreDevice& device);
void modem_kill();

// False when the codec does not come up.
bool ModemCardStart();
void ModemCardStop();

platform::IrqResult interrupt_handler(int line, std::uintptr_t cookie);

}  // namespace k41
