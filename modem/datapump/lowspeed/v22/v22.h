// V.22, Bell 212 and V.22bis: 600 baud on split bands, run by the legacy block pump.
#pragma once

#include "modem/datapump/lowspeed/v22/receiver.h"
#include "modem/datapump/lowspeed/v22/transmitter.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump {

struct V22Modem {
    v22::V22bReceiver rx;
    v22::V22bTransmitter tx;
    SeqState v22bRx, v22bTx;  // one run a block

    bool loop_back = false;
    bool retraining = false;
    bool data_unreported = false;  // the receiver is in data mode and the controller has not been told
    int signal_blocks = 0;
    int trainings_missed = 0;  // in a row, since the far end's scrambled ones were last found
};

// Starts the hand-shake in the role, modulation and rate of the connection parameters.
void V22bConfig(L1Context& ctx);

// Starts the analog loop-back test: both halves on one carrier, the codec looped.
void V22bConfigALB(L1Context& ctx);

}  // namespace k41::pump
