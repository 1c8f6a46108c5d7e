// Puts the upstream's symbols on the line at the network's clock, as the receiver has recovered it. They are up-sampled
// to 48 kHz, and the codec's samples are picked from those about every fifth, by as much more or less as the receiver's
// interpolator had to deviate from its own nominal step.
#pragma once

#include <optional>

#include "modem/datapump/pcm/downstream/interpolator.h"

namespace k41::pump {

struct UpstreamResampler {
    static constexpr int up_factor = 6;
    static constexpr int fraction_bits = 27;
    static constexpr i32 one_sample = 1 << fraction_bits;  // at 48 kHz
    static constexpr i32 one_symbol = up_factor * one_sample;

    // One more than a block takes, so that samples gather until it is time to ask for fewer.
    static constexpr int most_symbols = 81;
    static constexpr int guard = 8;  // samples already used, kept for a timing shift to step back into
    static constexpr int most_left_over = 96;

    struct Shift {
        int position;
        i32 amount;
    };

    VekFirState* filter = nullptr;
    std::array<i16, guard + most_left_over + up_factor * most_symbols> samples{};
    int left_over = 0;
    int symbols_wanted = most_symbols;  // for the next block
    i32 phase = one_sample / 2;
    std::optional<Shift> shift;

    // What the receiver's clock has gained, for each 48 kHz sample.
    std::array<i32, 512> deviations{};
    u16 read_index = 0, write_index = 8;
    i32 last_fraction = 0;
};

void InitTransmitter92(UpstreamResampler& resampler, const V92WorkMem& memory);

// For every received symbol.
void PhaseForTX(UpstreamResampler& resampler, const SymbolInstants& instants);

// Delays the signal from the symbol on that is number `symbol` of the block being made.
void shift_timing(UpstreamResampler& resampler, int symbol, i32 amount);

// Takes `symbols_wanted` symbols.
void Transmitter92(UpstreamResampler& resampler, std::span<const i16> symbols, PcmBlock& out);

}  // namespace k41::pump
