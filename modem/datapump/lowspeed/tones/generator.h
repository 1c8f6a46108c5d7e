// Calling and answer tones. Each is a table for the transmit sequencer, and repeats until another replaces it.
#pragma once

#include "modem/common/types.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump {

enum class LineTone : u8 {
    silence = 0,
    fax_calling = 1,   // CNG, 1100 Hz
    data_calling = 2,  // V.25, 1300 Hz
    hz1500 = 3,
    answer = 4,            // 2100 Hz for 3.4 s
    answer_reversals = 5,  // 2100 Hz, reversed every 450 ms to disable the network's echo cancellers
    hold = 7,              // 980 Hz
};

struct ToneGenerator {
    u16 phase = 0;
    u16 step = 0;
    i16 amplitude = 0;
    u16 modulation_phase = 0;  // ANSam
    int since_reversal = 0;
};

void ToneTxConfig(L1Context& ctx, LineTone tone);
void start_ansam(L1Context& ctx);

}  // namespace k41::pump
