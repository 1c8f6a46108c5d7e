// The PCM modems as the controller sees them: their commands, and their places in DSP memory.
#pragma once

#include <span>

#include "modem/cram/packets.h"

namespace k41::pump {

struct L1Context;

void ModemHoldTxData(L1Context& ctx);
void ModemV92Control(L1Context& ctx);
void ModemPCMImageLoaded(L1Context& ctx);
void ModemGetPCMInfo(L1Context& ctx);

// Whether the call is a V.90 or V.92 one that has not fallen back.
bool runs_pcm(const L1Context& ctx);
void add_pcm_rates(const L1Context& ctx, DpV34Info& info);

void bind_pcm_memory(L1Context& ctx);
// Takes a write to program memory if it falls within the quick-connect profile.
bool write_qc_profile(L1Context& ctx, u32 address, std::span<const u8> bytes);

}  // namespace k41::pump
