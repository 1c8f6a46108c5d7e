// The transmitter of the fax modems. Its sequencer runs once a symbol, and each run sets the next point.
#pragma once

#include "modem/datapump/lowspeed/qam/equaliser.h"
#include "modem/datapump/shell/sequencer.h"
#include "modem/fax/pump/line_code.h"

namespace k41::pump::fax {

constexpr int pulse_symbols = 8;  // at most

struct FaxTransmitter {
    i16 peak = 0;
    std::array<std::array<i16, pulse_symbols>, 8> phases{};  // the shaping filter, one row for each sample of a symbol

    LineCode code{};
    TrellisEncoder encoder{};
    Iq point{};

    IqLine<pulse_symbols> symbols{};
    Iq last_shaped{};
};

void TxInit(L1Context& ctx);
void FaxTx(L1Context& ctx);  // one block

}  // namespace k41::pump::fax
