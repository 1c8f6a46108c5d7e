// The echo cancellers. Each is three adaptive filters, one for each sample of a symbol, fed with the symbols that were
// sent, already turned by the carrier; the real part of a filter's output is the echo. The near canceller models the
// local hybrid, and serves the PCM modems too. The far one works a round trip later, and while it trains can follow a
// frequency offset that the echo has picked up on its way.
//
// While a canceller's taps stand still, as in data mode, its three phases are worked out together from one line of
// the sent symbols and the taps' 16-bit rows, and only the parts of each estimate that are used: the near echo is the
// real part alone. When adaptation starts again, the library's filters take up that line.
#pragma once

#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/v34/rx/pll.h"
#include "modem/datapump/v34/work_list.h"

namespace k41::pump {

using EchoTaps = PerSamplePhase<std::array<Vek32sc, v34_echo_shape.taps>>;
using SymbolSamples = std::span<i16, v34_samples_per_symbol>;
using V34Block = std::array<i16, v34_block_samples>;

// The filters' taps and line as they stand, for sums that wrap at 32 bits as the library's do. While these are fresh,
// the line here is the only one that is up to date: the filters' own lines are brought up to it before anything else
// uses them.
struct StillEchoTaps {
    static constexpr int taps = v34_echo_shape.taps;
    static constexpr int kept = taps + v34_echo_shape.lag;  // the symbols that a filter's line holds
    using Row = std::array<i16, 2 * taps>;

    // Oldest symbol's tap first: the pairs (re, ~im), whose products with a symbol are the real part of its product
    // with the tap less the symbol's imaginary part (-im may not fit), and the pairs (im, re) for the imaginary part.
    // The rows open with a pair of zeros, against the symbol that has just left the taps, and stop short of the
    // newest symbol's tap, which is kept apart: the newest symbol is taken as it comes, and not read back from the
    // line just after it was stored there, which would stall the wide loads of the sums.
    PerSamplePhase<Row> real_rows, imaginary_rows;
    PerSamplePhase<std::array<i16, 2>> newest_real, newest_imaginary;
    std::array<i16, 4 * kept> line;  // the last `kept` symbols as (re, im), twice over
    int oldest;                      // of those symbols, in the line's first half
    i32 imaginary_sum;               // of the imaginary parts of those under the taps
    bool fresh;
};

struct EchoFilters {
    static constexpr int unit_shift = 16;

    PerSamplePhase<ComplexLms> phases;
    int output_shift;  // at unit_shift the taps' high halves are Q15
    int error_shift;   // to the left; keeps the step's meaning when the taps are scaled up
    StillEchoTaps still;

    void set_step(int mu) {
        for (ComplexLms& filter : phases) filter.set_step(mu);
    }
    void set_taps(const EchoTaps& taps);
};

// The echo path's loss in dB, for a transmitter of this gain.
int GetEchoLoss(const EchoFilters& filters, i16 transmit_gain);

// ---- The near canceller.

struct CMNNearEchoCancellerState {
    static constexpr u32 ring_size = v34_echo_ring_symbols;  // it limits the round trip to 1.2 s at 3429

    std::array<PackedCplx16, ring_size> ring;
    u32 written;  // symbols, ever
    u32 now;      // the symbol whose samples are being received
    int delay;    // symbols from there back to the filters' first tap
    EchoFilters filters;
    PerSamplePhase<i16> residuals;  // the last symbol with all echoes removed: the caller's to store

    PackedCplx16 sent(u32 symbol) const { return ring[symbol % ring_size]; }
    // Whether that symbol, one already sent, is still in the ring.
    bool keeps(u32 symbol) const { return written - symbol <= ring_size; }
};

void CMNNearEchoCancellerOpen(CMNNearEchoCancellerState& canceller, bool keep_taps = false);
void CMNSetEchoBuferSampl(CMNNearEchoCancellerState& canceller, PackedCplx16 symbol, PackedCplx16 carrier);

// Both take the echo out of one symbol's samples; the second first adapts to the residuals.
void CMNNearEchoCancellerRun(CMNNearEchoCancellerState& canceller, SymbolSamples samples);
void CMNNearEchoCancellerAdaptRun(CMNNearEchoCancellerState& canceller, SymbolSamples samples);

void CMNNearEchoCancellerGetTaps(const CMNNearEchoCancellerState& canceller, EchoTaps& taps);
inline void CMNNearEchoCancellerSetTaps(CMNNearEchoCancellerState& canceller, const EchoTaps& taps) {
    canceller.filters.set_taps(taps);
}
inline void CMNNearEchoCancellerSetMu(CMNNearEchoCancellerState& canceller, int mu) { canceller.filters.set_step(mu); }

// ---- Both together.

// Makes the analytic signal of a real one, hilbert_delay samples late.
constexpr int hilbert_delay = 9;
using CmnHilbertState = DelayLine<i16, 2 * hilbert_delay + 1>;
PackedCplx16 CMNHilbertTransformer(i16 x, CmnHilbertState& line);

struct V34EchoCanceller {
    CMNNearEchoCancellerState* near;
    EchoFilters far;
    int bulk_delay;  // as `delay` of the near canceller
    bool adaptive;

    bool tracking;
    CmnPllState pll;
    PerSamplePhase<i32> phases;  // by which the last symbol's estimates were turned
    CmnHilbertState hilbert;
    DelayLine<PackedCplx16, hilbert_delay + 1> estimates;
};

void V34EchoCancellerOpen(V34EchoCanceller& canceller);
void V34EchoCancellerRun(V34EchoCanceller& canceller, V34Block& samples);

// Starts to follow the far echo's frequency offset, from none.
void FecoPLLOn(V34EchoCanceller& canceller);

inline void set_echo_step(V34EchoCanceller& canceller, int mu) {
    canceller.near->filters.set_step(mu);
    canceller.far.set_step(mu);
}

}  // namespace k41::pump
