// V.90: the PCM downstream, with a V.34 transmitter at 3200 baud for the upstream.
#pragma once

#include "modem/datapump/pcm/session.h"

namespace k41::pump {

void V90_DataPump(L1Context& ctx);
void v90InitRateReneg(V9xPcmModem& modem);
void v90NearEchoCanceller(V9xPcmModem& modem);
void v90SwitchEchoCancellerToAdaptiveMode(V9xPcmModem& modem, int step);

void start_v90_receiver(V9xPcmModem& modem);
void renegotiate_v90_receiver(V9xPcmModem& modem);
void resume_v90_receiver_at_jd(V9xPcmModem& modem);

void start_v90_transmitter(V34TxRecord& tx, int silent_symbols);
void renegotiate_v90_transmitter(V34TxRecord& tx, bool with_silence);

// How far the transmitter has come.
bool v90_before_sd(const V9xPcmModem& modem);
bool v90_during_dil(const V9xPcmModem& modem);

}  // namespace k41::pump
