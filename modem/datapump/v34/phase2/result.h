// What phase 2 hands to phase 3. The controller reads it word by word and quick connect stores it: its layout is fixed.
#pragma once

#include <cstddef>

#include "modem/datapump/v34/phase2/analyser.h"

namespace k41::pump {

// One direction of the link. The symbol rate comes from INFO1a's field for the opposite direction, and the power
// reduction from the sender's own INFO1 frame; the rest is what the receiver asked for.
struct Ph2Direction {
    i16 symbol_rate;  // SymbolRateIndex
    i16 high_carrier;
    i16 preemphasis;
    i16 min_power_reduction;
    i16 add_power_reduction;
    i16 md_length;  // 35 ms
    i16 frequency_offset;
    i16 max_rate;
};

struct Ph2Result {
    Ph2Direction from_call;
    Ph2Direction from_answer;
    i16 reserved0;
    AgcSetting agc;
    i16 timing_offset16;
    i16 intermodulation;
    i16 rtd;  // the round trip, in samples at 9600 Hz
    i16 dc;
    u16 md_symbols;  // see getMDLength
    u16 info0;
    PerSymbolRate<u16> probing;  // nibbles: pre-emphasis and rate of the low carrier, then of the high
    i16 power_drop;
    i32 frequency_offset;  // 0.02 Hz
    i32 timing_offset;     // ppm
    std::array<i16, 5> reserved1;
    i16 originate;

    // From INFO0d.
    i16 nominal_power;
    i16 max_power;
    i16 power_at_codec;
    i16 a_law;
    i32 reserved2;

    ProbeSpectrum l2_spectrum;
    i32 retrain;
    i32 steep_slope;
    i32 peer_upstream_pcm;
    i16 transmit_silence;  // samples already sent
    i16 reserved3;
    i32 trn_16_point;

    const Ph2Direction& from(bool calling) const { return calling ? from_call : from_answer; }
};

static_assert(offsetof(Ph2Result, rtd) == 2 * 21 && offsetof(Ph2Result, timing_offset) == 2 * 34);
static_assert(offsetof(Ph2Result, max_power) == 2 * 43 && offsetof(Ph2Result, l2_spectrum) == 2 * 48);
static_assert(offsetof(Ph2Result, steep_slope) == 2 * 178 && offsetof(Ph2Result, transmit_silence) == 2 * 182);
static_assert(sizeof(Ph2Result) == 372);

}  // namespace k41::pump
