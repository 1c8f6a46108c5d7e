// The V.90 and V.92 modems as the rest of the pump sees them.
#pragma once

namespace k41::pump {

struct L1Context;

// From the end of phase 2. Each installs its block pump, which runs until a retrain.
void V90_config(L1Context& ctx);
void V92_config(L1Context& ctx);

// The analog loop-back test of V.92: sends B1u for ever, and receives nothing.
void V92_testmode_config(L1Context& ctx);

// Between calls.
void v90Ph3DClear(L1Context& ctx);

// Takes effect in data mode. With the rate words emptied first, it clears the call down.
void request_pcm_renegotiation(L1Context& ctx);

// At the start of V.8: if quick connect is to be tried, asks the controller for the stored profile.
void request_qc_profile(L1Context& ctx);

}  // namespace k41::pump
