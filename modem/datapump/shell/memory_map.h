// The controller addresses the pump as a DSP, with a program memory and a data memory of 16-bit words. Two maps bind
// those addresses to the pump's variables; a few addresses are computed when read, or act when written. A command for
// an address that has no row goes back unchanged.
#pragma once

#include <span>

#include "modem/common/types.h"
#include "modem/cram/comm_ram.h"

namespace k41::pump {

struct L1Context;

void Ly2BindL1Ram(L1Context& ctx);

// These bind a variable of any size, as consecutive rows of what one packet can carry.
void bind_pram(CommRam& cram, u32 address, std::span<u8> variable);
void bind_dram(CommRam& cram, u32 address, std::span<u8> variable);

void ModemPRAMRead(L1Context& ctx);
void ModemDRAMRead(L1Context& ctx);
void ModemPRAMWrite(L1Context& ctx);
void ModemDRAMWrite(L1Context& ctx);

}  // namespace k41::pump
