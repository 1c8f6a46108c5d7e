// The transmitter of the fax modems. Its sequencer runs once a symbol, and each run sets the next point.
#pragma once

#include "modem/datapump/fax/line_code.h"
#include "modem/datapump/lowspeed/qam/pulse_shaper.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump::fax {

constexpr int pulse_symbols = 8;  // at most
constexpr int most_samples_per_symbol = 8;

struct FaxTransmitter {
    i16 peak = 0;
    PolyphasePulse<pulse_symbols, most_samples_per_symbol> pulse{};

    LineCode code{};
    TrellisEncoder encoder{};
    Iq point{};

    PulseShaper<pulse_symbols> shaper{};
    Iq last_shaped{};
};

void TxInit(L1Context& ctx);
void FaxTx(L1Context& ctx);  // one block

}  // namespace k41::pump::fax
