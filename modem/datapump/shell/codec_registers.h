// The controller's way to the front end's own registers. It speaks in the terms of the family's first codec, and the
// later ones need its line-interface settings translated.
#pragma once

#include <array>

#include "modem/afe/driver.h"
#include "modem/common/types.h"

namespace k41::pump {

struct L1Context;

// Registers 1, 2 and 5 to 19 of the first codec; zeros on any other.
using CodecSnapshot = std::array<u8, 18>;
CodecSnapshot getSiLabsRegs(L1Context& ctx);

// Four registers from the front end's list of those worth reading.
std::array<u32, 4> getDMAMCDRegs(L1Context& ctx, RegisterSpace space, u32 index);

// `reg` is the first codec's register for the value.
void write_daa_control(L1Context& ctx, u8 value, u8 reg);
void write_daa_termination(L1Context& ctx, u8 value, u8 reg);

}  // namespace k41::pump
