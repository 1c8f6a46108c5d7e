// The shell's command handlers. Each finds its payload in the reply buffer, and leaves its answer there.
#pragma once

#include "modem/cram/packets.h"

namespace k41::pump {

struct L1Context;

// Setting up.
void ModemInit(L1Context& ctx);
void ModemInitUsart(L1Context& ctx);
void ModemSetRateWord(L1Context& ctx);
void ModemConnectHandler(L1Context& ctx);
void ModemRetrain(L1Context& ctx);
void ModemRenegotiate(L1Context& ctx);
void ModemALB(L1Context& ctx);
void ModemSetMaxLineRate(L1Context& ctx);
void ModemFaxConfigure(L1Context& ctx);
void ModemFaxConfigureV34(L1Context& ctx);
void set_framing(L1Context& ctx, UrtMode transmit, UrtMode receive);

// Queries, levels, tones and relays.
void ModemGetBitRate(L1Context& ctx);
void ModemGetMode(L1Context& ctx);
void ModemGetVersion(L1Context& ctx);
void ModemFaxRTSon(L1Context& ctx);
void ModemFaxRTSoff(L1Context& ctx);
void ModemSetTXLevel(L1Context& ctx);
void ModemSendTone(L1Context& ctx);
void ModemSpeaker(L1Context& ctx);
void ModemClearDataBuf(L1Context& ctx);
void ModemCidRelay(L1Context& ctx);
void ModemVceGoToDataMode(L1Context& ctx);
void ModemInitCWParameter(L1Context& ctx);

// Acknowledges the command in the reply buffer; all there is to do for one without a handler.
void ModemNop(L1Context& ctx);

}  // namespace k41::pump
