// The data decoder: 4D symbols in, the bytes of the primary and the auxiliary channel out.
//
// It has two clocks. Symbols enter the trellis decoder at `input`; a path memory later their decisions leave it and
// are gathered into mapping frames at `output`.
#pragma once

#include <span>

#include "modem/datapump/v34/coding/bit_buffer.h"
#include "modem/datapump/v34/coding/encoder.h"
#include "modem/datapump/v34/coding/scrambler.h"
#include "modem/datapump/v34/coding/viterbi.h"

namespace k41::pump {

struct V34DecoderState {
    V34CodecParams params;
    ScramblerPolynomial polynomial;  // the far transmitter's

    SuperframePosition input;
    int input_pair;
    V34ViterbiState viterbi;

    SuperframePosition output;
    int output_pair;
    FrameSymbols decided;
    int quadrant;
    PrecoderHistory history;  // the far precoder's last outputs, rebuilt from the decisions

    ScramblerState descrambler;
    ChannelBitBuffer primary;  // still scrambled
    ChannelBitBuffer aux;
};

// Starts on B1 with the agreed parameters.
void V34DecoderOpen(V34DecoderState& decoder);

// Goes on at another rate from the next mapping frame to be decoded.
void V34DecoderChangeRate(V34DecoderState& decoder, int rate);

struct DecoderStep {
    SymbolPair tentative;
    bool frame_decoded;  // there are new bits to fetch
};
DecoderStep decode_symbol_pair(V34DecoderState& decoder, const SymbolPair& received);

// Both return the part of `room` that they filled with whole bytes.
std::span<u8> vcpGetPrimaryChannelBytes(V34DecoderState& decoder, std::span<u8> room);
std::span<u8> vcpGetAuxChannelBytes(V34DecoderState& decoder, std::span<u8> room);

// Drops the bits decoded so far, keeping the descrambler in step.
void CMNResetChannel(V34DecoderState& decoder);

}  // namespace k41::pump
