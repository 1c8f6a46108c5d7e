// The data encoder (clause 9 of V.34): shell mapper, differential encoder, precoder and trellis encoder.
#pragma once

#include "modem/datapump/v34/coding/constellation.h"
#include "modem/datapump/v34/coding/framing.h"

namespace k41::pump {

using FrameSymbols = std::array<PackedCplx16, mapping_frame_symbols>;

// The precoder's last three outputs, newest first.
using PrecoderHistory = std::array<PackedCplx16, 3>;

struct V34EncoderState {
    PrecoderHistory history;
    int trellis;
    int quadrant;  // Z
    SuperframePosition position;
};

// Derives the framing from the agreed parameters, and stands at the start of B1.
void InitEncoder(V34CodecParams& params, V34EncoderState& state);

// The next mapping frame's symbols, in signal units.
FrameSymbols Encoder(const MappingFrame& frame, const V34CodecParams& params, V34EncoderState& state);

// p(n): what the channel will add to the next symbol. Here, where every symbol's three callers can have it inline.
constexpr PackedCplx16 _vcpComplexFilterWithRounder(const PrecoderTaps& taps, const PrecoderHistory& history) {
    Vek32sc sum{};
    for (unsigned i = 0; i < taps.size(); ++i) sum = sum + product(taps[i], history[i]);
    return {satur14(sum.re), satur14(sum.im)};
}

constexpr void push_front(PrecoderHistory& history, PackedCplx16 x) { history = {x, history[0], history[1]}; }

// The precoder's step (9.6.2 of V.34): p(n), and c(n), p rounded to the precoding lattice. The mapper's point plus c is
// the point y that arrives behind the channel; y less p is what is sent.
struct Precoding {
    PackedCplx16 p;
    LatticePoint c;

    int parity() const { return (c.x + c.y) >> 1 & 1; }
};
// Inline too: returned from a call, the pair is stored on the stack in one width and read back in another, which
// waits for the stores to finish.
inline Precoding precoder_prediction(const V34CodecParams& params, const PrecoderHistory& history) {
    const PackedCplx16 p = _vcpComplexFilterWithRounder(params.precoder, history);
    const int log_step = coarse_precoding(params) ? 2 : 1;
    const auto nearest = [log_step](int v) { return round_half_inward(v, lattice_shift + log_step) * (1 << log_step); };
    return {p, {nearest(p.re), nearest(p.im)}};
}

}  // namespace k41::pump
