// The ways in which a call gets from the answer to a modulation: V.8, V.8bis, automode, a fixed mode, or fax.
#pragma once

#include "modem/common/types.h"
#include "modem/datapump/lowspeed/tones/detectors.h"

namespace k41::pump {

struct L1Context;

struct StartupState {
    // V.8.
    bool jm_received = false;
    bool v32_caller = false;
    int louder_blocks = 0;
    int cj_octets = 0;

    // Automode.
    int answer_tone_blocks = 0;
    int usb1_blocks = 0;
    BiquadState own_2850;
};

void V8Config(L1Context& ctx);
void V8JMDetected(L1Context& ctx);
void V8CMDetected(L1Context& ctx);
void V8bisConfig(L1Context& ctx);

void start_calling_tone(L1Context& ctx);  // if the controller asked for one
void FmConfig(L1Context& ctx);            // answer tone first, then the requested modulation
void FixedModeConfig(L1Context& ctx);     // the requested modulation, now

void Pn2330Config(L1Context& ctx);
void Pn2330v32bCall(L1Context& ctx);
// Listens, sample by sample at 7200 Hz, for an answerer that has no V.32. True when it has started another modulation.
bool Pn2330c415(L1Context& ctx, i32 sample);
void listen_for_fsk_caller(L1Context& ctx);  // in each block of a V.22 answerer's unscrambled ones
void Pn2330AnsFallbackToFsk(L1Context& ctx);
void Pn2330v8AnsFallback(L1Context& ctx);

void FaxModeConnect(L1Context& ctx);

}  // namespace k41::pump
