// What the V.32 transmitter and receiver must agree on, besides the trellis code: the uncoded points and TRN.
#pragma once

#include "modem/datapump/lowspeed/qam/scrambler.h"
#include "modem/datapump/lowspeed/qam/trellis.h"

namespace k41::pump::v32 {

constexpr int sample_rate = 7200;
constexpr int samples_per_symbol = 3;
constexpr int block_samples = 48;
constexpr int symbols_per_word = 8;

constexpr int s_symbols = 256;
constexpr int s_bar_symbols = 16;
constexpr int two_point_symbols = 256;  // the start of TRN

// Each end answers a phase reversal after 64 symbols, which is just what its blocks and filters take.
constexpr int turn_round_samples = 64 * samples_per_symbol;

// A rate renegotiation opens with 56 symbols of AA or AC, then 8 of their opposite (clause 8/V.32bis).
constexpr int preamble_symbols = 56, reversed_preamble_symbols = 8;
constexpr int whole_preamble_symbols = preamble_symbols + reversed_preamble_symbols;

// The scrambled ones between E and the data, which the receiver does not deliver.
constexpr int ones_after_training = 127;
constexpr int ones_after_renegotiation = 23;

// One of the sixteen points of uncoded 9600 bit/s (figure 2/V.32); A, B, C and D are among them.
struct PlainSymbol {
    static constexpr int training_bits = 0b10;

    int quadrant = 0;                // that of the training point of this number
    int inner_bits = training_bits;  // Q3 in bit 0, Q4 in bit 1

    constexpr Iq position() const {
        return quarter_turns(Iq{inner_bits & 2 ? -6 : -2, inner_bits & 1 ? -6 : -2} * trellis_unit, quadrant);
    }
};

// TRN is scrambled ones, at first on A and C alone.
constexpr int trn_point(Scrambler23& scrambler, bool four_points) {
    const u32 dibit = scrambler.scramble(0b11, 2);
    if (four_points) return training_point_of_dibit[dibit];
    return dibit & 1 ? point_c : point_a;
}

}  // namespace k41::pump::v32
