#include "modem/datapump/v34/coding/encoder.h"

#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

// Leaves the symbol to send at the head of the history, and returns the subset of the point that will arrive.
int MapperPrecoder(int index, int quadrant, const Precoding& precoding, PrecoderHistory& history) {
    const LatticePoint u = turned(V34CPoints[index], quadrant);
    const LatticePoint y = {u.x + precoding.c.x, u.y + precoding.c.y};
    push_front(history, in_signal_units(y) - precoding.p);
    return subset_label(y);
}

}  // namespace

void InitEncoder(V34CodecParams& params, V34EncoderState& state) {
    _vcpSetConnectionParam(params);
    state = {};
    state.position = start_of_b1(params);
}

FrameSymbols Encoder(const MappingFrame& frame, const V34CodecParams& params, V34EncoderState& state) {
    const RingIndexes rings = ShellMapper(frame.shell_index, params.shell);
    const auto index = [&](int n) { return rings[n] << params.q | frame.Q[n]; };

    FrameSymbols symbols{};
    for (int j = 0; j < mapping_frame_pairs; ++j) {
        state.quadrant = (state.quadrant + (frame.I[j] >> 1)) & 3;
        const Precoding first = precoder_prediction(params, state.history);
        const int first_label = MapperPrecoder(index(2 * j), state.quadrant, first, state.history);
        symbols[2 * j] = state.history.front();

        // The redundant bit U0 also makes up for what the precoder does to the subsets.
        const Precoding second = precoder_prediction(params, state.history);
        const int u0 =
            first.parity() ^ second.parity() ^ (state.trellis & 1) ^ superframe_sync_bit(params, state.position, j);
        const int quadrant = state.quadrant + 2 * (frame.I[j] & 1) + u0;
        const int second_label = MapperPrecoder(index(2 * j + 1), quadrant, second, state.history);
        symbols[2 * j + 1] = state.history.front();

        state.trellis = _vcpGetEncoderPoint(params.trellis_states, state.trellis, Y4Y3Y2Y1[first_label][second_label]);
    }
    state.position.advance(params);
    return symbols;
}

}  // namespace k41::pump
