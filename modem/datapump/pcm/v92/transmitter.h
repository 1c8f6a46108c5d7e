// The V.92 transmitter: PCM symbols at 8000 baud, with the echo canceller that goes with them.
#pragma once

#include "modem/datapump/pcm/frames/upstream.h"
#include "modem/datapump/pcm/v92/echo_canceller.h"
#include "modem/datapump/pcm/v92/encoder.h"
#include "modem/datapump/pcm/v92/resampler.h"
#include "modem/datapump/shell/sequencer.h"
#include "modem/datapump/v34/coding/scrambler.h"

namespace k41::pump {

struct V9xPcmModem;

// A timing loop that only follows its error lets the equaliser's peak wander, and the upstream's timing with it.
struct EqualiserDrift {
    std::optional<i64> anchor;  // where the peak was as data mode began, in taps, Q28
    i32 drift = 0;
    u8 calls = 0;
};

struct V92TxState {
    V9xPcmModem* modem = nullptr;
    BasicSeqState<V92TxState> seq;
    int level = 0;  // the amplitude of the training signals
    bool sending_data = false;

    // The signal in progress.
    int position = 0;  // in the twelve-symbol frame
    int countdown = 0;
    PerSlot<i16> pattern{};
    ScramblerState scrambler = 0;
    bool negative = false;  // the last sign
    SuvuFields suvu;

    // Data.
    UpstreamParameters cpd;
    ModEncoderState modulus_encoder;
    PrecoderState precoder;
    UpstreamFrame frame{};

    std::array<i16, UpstreamResampler::most_symbols> symbols{};
    int symbol_count = 0;
    bool block_written = false;  // by MD, which goes out at the codec's own rate
    UpstreamResampler resampler;
    EqualiserDrift drift;
    PcmBlock samples{};
    RealEcState echo;
};

}  // namespace k41::pump
