// A head start for the echo cancellers. MD is a chirp whose periodic autocorrelation is a single spike, so correlating
// its echo with it gives the echo path's response at once.
//
// Over a short round trip MD has a period of 336 symbols, long enough to hold the near and the far echo apart. Over a
// long one it has a period of 48, and ends in a gap during which only the far echo is left.
#pragma once

#include "modem/datapump/v34/rx/echo_canceller.h"

namespace k41::pump {

constexpr int md_long_period = 336;
constexpr int md_short_period = 48;
constexpr int md_gap_symbols = 240;

// The most recent symbols' samples, made analytic, each filed under the sent symbol at the near canceller's first tap.
struct V34EchoFastTraining {
    static constexpr u32 capacity = 512;

    CmnHilbertState hilbert;
    std::array<PerSamplePhase<PackedCplx16>, capacity> recording;
    EchoTaps near, far;
};

// To be called with each received block before the canceller runs on it.
void record_echo(V34EchoFastTraining& training, const CMNNearEchoCancellerState& near, const V34Block& samples);

// Whether the recording reaches `md_end`, the count of symbols sent when MD was over.
bool echo_is_recorded(const CMNNearEchoCancellerState& near, u32 md_end);

// Set the taps for a long round trip, and for a short one.
void NFEchoTapsPreset0(V34EchoFastTraining& training, V34EchoCanceller& canceller, u32 md_end);
void NFEchoTapsPreset1(V34EchoFastTraining& training, V34EchoCanceller& canceller, u32 md_end);

}  // namespace k41::pump
