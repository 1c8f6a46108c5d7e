// What the V.32 modem's own files call in each other.
#pragma once

#include "modem/datapump/shell/context.h"

namespace k41::pump::v32 {

// v32.cpp
void V32_Disconnect(L1Context& ctx);
void InitEc(L1Context& ctx);

// transmit_states.cpp
constexpr int tone_limit = 32000;  // symbols; the receiver cuts the tones short long before
i32 tx(L1Context& ctx);
void start_preamble(V32Modem& modem, RateSignal signal);

// tone_states.cpp
void listen_for_ac(V32Receiver& rx, int deaf_samples);
void listen_for_aa(V32Receiver& rx, int smoothing);
void receive_tones(L1Context& ctx, i32 sample);
bool Detect_AA(ToneReceiver& tones, i32 sample, int need);
void retrain_on_aa(L1Context& ctx);

// receive_states.cpp
void rx(L1Context& ctx, i32 sample);
void listen_for_s(V32Receiver& rx, int deaf_samples = 0);

}  // namespace k41::pump::v32
