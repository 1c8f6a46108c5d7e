// The PCM upstream's encoder (ITU-T V.92 6.4). A frame's bits become twelve residues. Each residue stands for a whole
// class of points, and the precoder sends the member that keeps its own output smallest; every fourth class is halved
// by a trellis code. The prefilter then distorts the signal so that the loop will straighten it at the network's codec.
#pragma once

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/pcm/v92/parameters.h"

namespace k41::pump {

// Least significant word first.
using Word96 = std::array<u16, 6>;
using UpstreamResidues = std::array<u8, upstream_frame_symbols>;
using UpstreamFrame = std::array<i16, upstream_frame_symbols>;

struct ModEncoderState {
    std::array<u8, upstream_frame_symbols> moduli{};
    Word96 largest{};  // the product of the moduli, less one
    Word96 half{};
    bool inverted = false;  // the differential encoding that makes the line's polarity irrelevant
};

void ModEncoderInit(ModEncoderState& encoder, const UpstreamParameters& parameters);
UpstreamResidues ModEncoderMain(ModEncoderState& encoder, Word96 data);

struct TxFilterPair {
    DelayLine<i16, UpstreamParameters::most_taps> inputs, outputs;
};

struct PrecoderState {
    UpstreamParameters parameters;  // a copy: the next CPd must not change a frame in progress
    i32 gain = 0;                   // Q12
    int trellis = 0;
    TxFilterPair precoder, prefilter;
};

void PrecoderInit(PrecoderState& state, const UpstreamParameters& parameters, int level);
UpstreamFrame CodMain(PrecoderState& state, const UpstreamResidues& residues);

}  // namespace k41::pump
