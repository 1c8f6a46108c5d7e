// The driver of the Si3052 codec and DAA, and of the PCI bridge that moves its samples.
#pragma once

#include "modem/afe/card.h"

namespace k41 {

// Returns the size that each DMA buffer must have.
u32 si3052Open(CardObject& card, AFEDriverOps& ops, ConfigSpaceAccess config_space, const PciIdentity& pci);
void si3052Res(CardObject& card, const AFEResources& resources);
bool si3052Init(CardObject& card);  // false when the codec does not come up
void si3052Start(CardObject& card);
void si3052Stop(CardObject& card);
bool si3052Int(CardObject& card);
void si3052Dpc(CardObject& card);
AFEStatus si3052Ioctl(CardObject& card, AFEIoctlCode code, std::span<u8> argument);

}  // namespace k41
