// The V.22bis hand-shake is two sequences, one for each direction, which meet in the receiver's status.
#pragma once

#include "modem/datapump/shell/context.h"

namespace k41::pump::v22 {

inline bool allows_2400(const L1Context& ctx) { return ctx.connect.modulation == Modulation::v22bis; }

inline void set_rate(L1Context& ctx, bool fast) {
    ctx.connect.modulation = fast ? Modulation::v22bis : Modulation::v22;
    ctx.connect.maxRate = fast ? RateCode::bps2400 : RateCode::bps1200;
}

void start_receive_sequence(L1Context& ctx);
void start_transmit_sequence(L1Context& ctx);
void start_retrain_answer(L1Context& ctx);  // the transmitter's half of it
// Sends data at 1200 bit/s from the next block on, if the hand-shake is where that can be done.
bool fall_back_to_1200(L1Context& ctx);

}  // namespace k41::pump::v22
