// The fax modems V.27ter, V.29 and V.17: half duplex, one burst at a time, on the legacy block pump.
#pragma once

#include "modem/datapump/fax/receiver.h"
#include "modem/datapump/fax/transmitter.h"

namespace k41::pump {

struct FaxModem {
    const fax::Scheme* scheme = nullptr;
    SeqState faxTx;
    fax::FaxTransmitter tx;
    fax::FaxReceiver rx;
    fax::ShortTrainStore store;
};

// Starts the transmitter, the receiver or the silence detector that the fax parameters ask for; else idles.
void FaxInit(L1Context& ctx);

}  // namespace k41::pump
