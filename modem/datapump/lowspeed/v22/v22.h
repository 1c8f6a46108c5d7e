// V.22, Bell 212 and V.22bis: 600 baud on split bands, run by the legacy block pump.
#pragma once

namespace k41::pump {

struct L1Context;

// Starts the hand-shake in the role, modulation and rate of the connection parameters.
void V22bConfig(L1Context& ctx);

// Starts the analog loop-back test: both halves on one carrier, the codec looped.
void V22bConfigALB(L1Context& ctx);

}  // namespace k41::pump
