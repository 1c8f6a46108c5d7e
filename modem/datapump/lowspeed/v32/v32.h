// V.32 and V.32bis: 2400 baud, echo-cancelled, on a block pump of its own (48 samples at 7200 Hz).
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

struct L1Context;

enum class V32Role { loop_back, calling, answering };

// Installs the V.32 block pump and starts the start-up procedure.
void V32bConfig(L1Context& ctx, V32Role role);

// Starts a retrain (V.32bis clause 7).
void InitV32RT(L1Context& ctx);

// Starts a rate renegotiation (clause 8), unless the far end has just started one.
void V32ConfigRR(L1Context& ctx);

// Takes the controller's capability byte: bit 1 allows 4800 bit/s ... bit 5 allows 14400 bit/s.
void SetV32RateWord(L1Context& ctx, u8 capabilities);

}  // namespace k41::pump
