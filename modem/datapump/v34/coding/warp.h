// Between signal units and the line: every constellation is scaled to the same mean power and, with nonlinear
// encoding (9.7 of V.34), its outer points are spread apart. The receiver undoes both, and redoes them on its
// decisions, which its adaptive loops compare with what arrived.
#pragma once

#include "modem/datapump/v34/coding/encoder.h"

namespace k41::pump {

struct SymbolScale {
    i16 level;  // Q9
    i16 gain;   // Q15: takes back the power that the warp adds
    bool nonlinear;
};

constexpr SymbolScale linear_scale(i16 level) { return {level, q15_one, false}; }
constexpr SymbolScale training_scale(bool four_point) { return linear_scale(four_point ? 30964 : 13848); }
// The level at which the receiver expects training symbols: the equaliser learns to bring them to it, and the
// signal-to-noise word measures a constellation's size against the 4-point one. 16-point TRN comes at the sent level,
// a fifth of the power in each point's unit: a receiver that expects it 4 % lower starts data with its equaliser 4 %
// off, and loses bits by the thousand.
constexpr SymbolScale receiver_training_scale(bool four_point) { return linear_scale(four_point ? 31053 : 13848); }

PackedCplx16 NonlinearEncoder(SymbolScale scale, PackedCplx16 x);

// `level` (Q14) is the inverse of the encoder's gain.
PackedCplx16 NonlinearDecoder(bool nonlinear, i16 level, PackedCplx16 y);

// The scale of a data constellation, lowered by the power that its precoder adds.
SymbolScale Prec_pad(const V34CodecParams& params);

// The receiver's model of the far transmitter, and the noise-whitening filter that makes the line look like the channel
// for which its precoder was chosen.
struct V34NwfState {
    PrecoderTaps taps;
    PrecoderHistory history;   // the far precoder's outputs, rebuilt from the decisions
    PrecoderHistory received;  // the dewarped symbols, the noise still in them
    SymbolScale scale;
    i16 inverse_gain;   // Q14
    i32 inverse_level;  // Q15
};

void SetRxScale(V34NwfState& nwf, SymbolScale scale);

// From the equaliser's units to signal units, and a decision back again.
PackedCplx16 V34DewrapNWFRun(const V34NwfState& nwf, PackedCplx16 y);
PackedCplx16 V34InvDewrapNwfRun(V34NwfState& nwf, PackedCplx16 decision);

// Clears both histories, for the first symbol of B1.
void V34DewarpNWFOpen(V34NwfState& nwf);

// A dewarped symbol x through 1 + h(D): the noise comes out white, and the signal as the trellis-coded y.
PackedCplx16 V34NWFilter(V34NwfState& nwf, PackedCplx16 x);

}  // namespace k41::pump
