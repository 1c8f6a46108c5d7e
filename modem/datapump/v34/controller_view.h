// What the controller can ask of V.34, by command and through DSP memory.
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

struct L1Context;

void ModemV34Configure(L1Context& ctx);
void ModemGetV34Info(L1Context& ctx);

void bind_v34_memory(L1Context& ctx);

// Fills the scratch variable, for the addresses of data memory that are bound to it.
void compute_v34_dram(L1Context& ctx, u32 address);

// A setting that the controller has written is no longer given its default.
void note_v34_pram_write(L1Context& ctx, u32 address);
void note_v34_dram_write(L1Context& ctx, u32 address);

}  // namespace k41::pump
