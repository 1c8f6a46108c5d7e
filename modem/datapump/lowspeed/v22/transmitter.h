// The V.22bis transmitter: bits to symbols, pulse shaping, and the carrier.
#pragma once

#include <span>

#include "modem/datapump/lowspeed/qam/pulse_shaper.h"
#include "modem/datapump/lowspeed/v22/line_code.h"
#include "modem/datapump/shell/framer.h"

namespace k41::pump::v22 {

enum class Signal : u8 {
    unscrambled_ones,
    s1,  // the dibits 11 and 00 in turn, unscrambled
    ones_1200,
    ones_2400,
    data_1200,
    data_2400,
};

constexpr int pulse_symbols = 8;

// Ones scrambled from a cleared register come out as runs of ones and of zeros for their first thousand bits or so:
// at the line, a tone 150 Hz to one side of the carrier and then the other, by turns. The far receiver trains on the
// first half second of scrambled ones, and through a band whose delay differs by a few symbols from edge to edge two
// tones teach its equaliser the wrong band: it misses the ones, and no retraining at 1200 bit/s can learn the sixteen
// points that come next. Any register will do for a descrambler that synchronises itself, so ours starts as one that
// has been scrambling ones for a while.
inline constexpr Scrambler scrambler_at_start = Scrambler::after_ones(4096);

struct V22bTransmitter {
    u16 carrier_step = 0;
    i16 gain = 0;

    Scrambler scrambler = scrambler_at_start;
    bool s1_toggle = false;
    int quadrant = 0;
    PulseShaper<pulse_symbols> shaper{};
    u16 carrier_phase = 0;
};

void V22bTxF(V22bTransmitter& tx, Signal signal, UrtState& framer, std::span<i16> block);

}  // namespace k41::pump::v22
