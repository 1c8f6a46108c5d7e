// The library objects of V.34. They are allocated with the rest of the pump's working memory, never during a call.
#pragma once

#include <array>

#include "modem/datapump/v34/filters.h"
#include "modem/datapump/v34/symbol_rate.h"

namespace k41::pump {

// Phase 2.
constexpr int dpsk_band_taps = 63;
constexpr int dpsk_comb_taps = 64;
constexpr int probe_fft_order = 7;

struct Ph2LibObjects {
    RealFir band_re, band_im, probe_comb;
    VekFftCtx_16s* fft = nullptr;
    u8* fft_buffer = nullptr;
};

bool Phase2InitAlloc(Ph2LibObjects& objects);
void Phase2Free(Ph2LibObjects& objects);

// Phases 3 and 4, and data. The receiver's loops learn of each symbol's error two symbols late.
constexpr LmsShape v34_equaliser_shape = {72, 2, 2 * v34_samples_per_symbol};
constexpr LmsShape v34_tail_shape = {120, 1, 3};
constexpr LmsShape v34_jitter_shape = {60, 1, 2};
constexpr LmsShape v34_echo_shape = {48, 1, 1};
constexpr LmsShape control_equaliser_shape = {12, 2, 0};
constexpr int v34_pulse_taps = 48;
// The sent symbols that the echo cancellers keep: the longest bulk delay that the far canceller can reach.
constexpr int v34_echo_ring_symbols = 4096;
constexpr int preemphasis_taps = 6;
constexpr int control_input_taps = 55;

template <class T>
using PerSamplePhase = std::array<T, v34_samples_per_symbol>;

// The same real filter for both parts of a complex signal.
struct FirPair {
    RealFir re, im;

    void load(std::span<const i32> taps) {
        re.load(taps);
        im.load(taps);
    }
};

struct V34WorkList {
    PerSamplePhase<FirPair> shaping;
    ComplexFir preemphasis;
    PerSamplePhase<ComplexLms> near_echo, far_echo;

    ComplexLms equaliser, tail;
    RealLms jitter;

    // The half-duplex control channel.
    FirPair control_shaping, control_baseband;
    RealFir control_input;
    ComplexLms control_equaliser;
};

// After a failure, what was allocated is still to be freed.
bool V34InitAlloc(V34WorkList& list);
void V34Free(V34WorkList& list);

}  // namespace k41::pump
