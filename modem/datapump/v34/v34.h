// The V.34 modem as the rest of the pump sees it. Phase 2 starts with Ph2Config, and goes on to phase 3 by itself.
#pragma once

#include <cstring>

#include "modem/datapump/v34/hdx/control_channel.h"

namespace k41::pump {

// In place: these records are too large for a temporary on the stack.
template <class Record>
void clear_record(Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// What to ask of the far transmitter in place of the defaults, as words of DSP memory.
struct MpOptions {
    u16 trellis;  // MpTrellis
    u16 nonlinear;
    u16 expanded;
};

struct V34Modem {
    MpOptions mp_options;
    Ph2State ph2;
    Ph2Result ph2Result;
    V34TxRecord tx;
    V34RxRecord rx;
    V34HalfDuplex hdx;
};

// Phases 3 and 4 from the result of phase 2.
void V34_p3D_config(L1Context& ctx);

// Its two halves. Each leaves its sequencer on the full-duplex table for `tx.calling`; the first also sets the codec's
// rate, and the second expects a cleared record.
void V34_p3DTX_config(L1Context& ctx);
void V34_p3DRX_config(L1Context& ctx);

void Ph3DTXClear(L1Context& ctx);
void Ph3DClear(L1Context& ctx);

// The analog loop-back test, from the next block on.
void V34configALB(L1Context& ctx);

void V34_DataPump(L1Context& ctx);

// Asks for a lower receive rate, by renegotiation or over the auxiliary channel.
void request_v34_renegotiation(L1Context& ctx, bool over_aux_channel);

// Half duplex. The fax layer turns the line round by setting `tx.state` at both ends.
void start_half_duplex_phase3(L1Context& ctx);
void InitV34HDXControlCh(L1Context& ctx);
void InitV34HDXPrimaryCh(L1Context& ctx);
void V34CCHDXData_Pump(L1Context& ctx);

}  // namespace k41::pump
