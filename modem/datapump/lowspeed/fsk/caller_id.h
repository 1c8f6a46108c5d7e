// Caller-ID reception. The pump only finds where the message starts, in the FSK receiver's bits or among DTMF digits,
// and from there passes it through the framer; the controller decodes it.
#pragma once

#include "modem/common/types.h"
#include "modem/cram/packets.h"
#include "modem/datapump/lowspeed/tones/dtmf_receiver.h"

namespace k41::pump {

struct L1Context;

struct CallerIdState {
    DtmfReceiver dtmf;
    CallerIdType type{};
    bool seizure_found = false;
    bool synchronised = false;  // FSK: the rest is message
    bool dtmf_started = false;
    int run = 0;    // alternations, marks, or blocks without a digit
    int zeros = 0;  // since the marks
    u32 history = 0;
    int header_position = 0;  // NTT
    int agc_guard = 0;        // call waiting: blocks of signal before the gain may adapt
};

void CallerIDInit(L1Context& ctx, CallerIdType type);
bool CallerIDProcessing(L1Context& ctx, bool bit);  // true when it took the bit
void CallerIDDtmfProcessing(L1Context& ctx);
void end_caller_id(L1Context& ctx);

}  // namespace k41::pump
