// Dials one digit at a time, as a DTMF pair or as loop-disconnect pulses, and holds arbitrary tone pairs.
#pragma once

#include <array>

#include "modem/common/types.h"
#include "modem/datapump/shell/sequencer.h"

namespace k41::pump {

struct DialState {
    struct Tone {
        u16 phase = 0;
        u16 step = 0;
        i16 level = 0;
    };

    std::array<SeqTableEntry, 4> DialTxSeqTbl2{};  // its counts are the configured times
    SeqState seq;
    Tone high, low;
    int on_ms = 0;   // tone, or break
    int off_ms = 0;  // pause, or make
    int inter_digit_ms = 0;
    int pulses = 0;  // still to make
    bool pulse = false;
    bool held = false;      // a tone pair that lasts until it is stopped
    bool dialling = false;  // until the inter-digit time starts
};

void ModemConfigDial(L1Context& ctx);
void ModemSetDTMFlevels(L1Context& ctx);
void ModemDialDigit(L1Context& ctx);
void ModemDialDigit_TT(L1Context& ctx, u16 step1, u16 step2);
void end_dial_digit(L1Context& ctx);

}  // namespace k41::pump
