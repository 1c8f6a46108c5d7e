// V.92: the downstream of V.90, with PCM for the upstream too.
#pragma once

#include "modem/datapump/pcm/session.h"

namespace k41::pump {

void V92_DataPump(L1Context& ctx);
void v92InitRateReneg(V9xPcmModem& modem);

// For every symbol in data mode: steers the timing so that the equaliser's peak stays where it was.
void PhaseFromEqTaps(V9xPcmModem& modem);

void start_v92_receiver(V9xPcmModem& modem);
void resume_v92_receiver_at_jd(V9xPcmModem& modem);
void renegotiate_v92_receiver(V9xPcmModem& modem);
void end_v92_echo_training(V9xPcmModem& modem);

void start_v92_transmitter(V92TxState& tx);
void start_v92_test_signal(V92TxState& tx);
bool v92_before_ja(const V9xPcmModem& modem);

}  // namespace k41::pump
