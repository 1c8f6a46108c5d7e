// The DTMF receiver of voice mode and caller ID, at 9600 Hz. Sixteen Goertzel filters over a sliding 236-sample window
// judge each block; a debouncer turns the judgements into one report for each key press.
#pragma once

#include <span>

#include "modem/common/ring.h"
#include "modem/common/types.h"

namespace k41::pump {

// Keys are given as '0' to '9', 'A' to 'D', 'E' for the star and 'F' for the hash.
constexpr char dtmf_no_key = 0;

struct DtmfReceiver {
    Ring<i16, 384> samples;
    i16 last_input = 0, last_output = 0;  // DC blocker
    int loud_blocks = 0, quiet_blocks = 0;

    char candidate = dtmf_no_key;
    int hits = 0;
    int gap = 0;
    int hits_needed = 0;
};

void DTMF_Init(DtmfReceiver& receiver, int hits_needed = 8);
char DTMF_Decode(DtmfReceiver& receiver, std::span<const i16> block);  // the key in the latest window
char DTMF_DetDigit(DtmfReceiver& receiver, char key);                  // each key once, when it has been released

}  // namespace k41::pump
