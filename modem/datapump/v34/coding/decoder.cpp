/*
 * Turns received symbol pairs back into bytes. Each pair passes the Viterbi decoder, whose delayed
 * decisions gather until a mapping frame is full; the frame is then demapped and parsed into the
 * primary and auxiliary bit queues. Two frame positions run side by side, one for pairs entering
 * the trellis decoder and one for those leaving it. Primary bits are descrambled only on leaving
 * their queue.
 */
#include "modem/datapump/v34/coding/decoder.h"

#include "modem/datapump/v34/coding/constellation.h"

namespace k41::pump {
namespace {

// A decided point is y, the mapper's point plus the far precoder's c; replaying the precoder on the decisions gives c.
LatticePoint _vcpDePrecoder(V34DecoderState& decoder, PackedCplx16 decided) {
    const Precoding precoding = precoder_prediction(decoder.params, decoder.history);
    // Pushed only after the prediction, which must rest on earlier symbols alone; each symbol must
    // therefore come through once and in order.
    push_front(decoder.history, decided - precoding.p);
    // A decided 384 with c.x = 2 gives 3 - 2 = 1.
    return {decided.re / lattice_unit - precoding.c.x, decided.im / lattice_unit - precoding.c.y};
}

void _vcpMappingFrameDecode(V34DecoderState& decoder) {
    const V34CodecParams& params = decoder.params;
    MappingFrame frame{};
    RingIndexes rings{};
    const auto demap = [&](int n) {
        const DemappedPoint point = _vcpDemapper(_vcpDePrecoder(decoder, decoder.decided[n]));
        // Noise can carry a point beyond the outermost ring.
        rings[n] = static_cast<u8>(std::min(point.index >> params.q, params.shell.rings - 1));
        // With q = 2, index 13 is ring 3, point 1.
        frame.Q[n] = static_cast<u8>(low_bits_of(point.index, params.q));
        return point.quadrant;
    };
    for (int j = 0; j < mapping_frame_pairs; ++j) {
        const int first = demap(2 * j);
        const int second = demap(2 * j + 1);
        // Quadrants 3 and 2 after a reference of 1 give 1 | 4 = 5; the low bit of second - first
        // carries no data and is dropped.
        frame.I[j] = static_cast<u8>(((second - first) & 3) >> 1 | ((first - decoder.quadrant) & 3) << 1);
        decoder.quadrant = first;
    }
    frame.shell_index = _vcpDeShellMapper(rings, params.shell);

    _vcpDeparser(
        params, decoder.output.mapping_frame, frame, [&](u32 bits, int count) { decoder.primary.put(bits, count); },
        [&](u32 bit) { decoder.aux.put(bit, 1); });
    // Moved on only now, as the deparser needs this frame's own position.
    decoder.output.advance(params);
}

bool gather(V34DecoderState& decoder, const SymbolPair& decided) {
    std::ranges::copy(decided, decoder.decided.begin() + 2 * decoder.output_pair);
    if (++decoder.output_pair < mapping_frame_pairs) return false;
    decoder.output_pair = 0;
    _vcpMappingFrameDecode(decoder);
    return true;
}

std::span<u8> _vcpGetChannelBytes(ChannelBitBuffer& channel, std::span<u8> room) {
    // Only whole bytes leave: of 21 bits, 5 stay queued for the next call.
    const auto bytes = room.first(std::min<std::size_t>(room.size(), channel.size() / 8));
    for (u8& byte : bytes) byte = static_cast<u8>(channel.take(8));
    return bytes;
}

}  // namespace

void V34DecoderOpen(V34DecoderState& decoder) {
    _vcpSetConnectionParam(decoder.params);
    _vcpInitViterbiDecoder(decoder.viterbi, decoder.params.trellis_states);
    decoder.input = decoder.output = start_of_b1(decoder.params);
    decoder.input_pair = decoder.output_pair = decoder.quadrant = 0;
    decoder.history = {};
    CMNResetChannel(decoder);
    // Cleared after the reset, which runs left-over bits through this register.
    decoder.descrambler = 0;
}

void V34DecoderChangeRate(V34DecoderState& decoder, int rate) {
    // The trellis decoder, precoder history, quadrant and descrambler carry on, so the change
    // takes effect in mid-stream.
    decoder.params.rate = rate;
    _vcpSetConnectionParam(decoder.params);
}

DecoderStep decode_symbol_pair(V34DecoderState& decoder, const SymbolPair& received) {
    // Read before the position moves on, since the sync bit belongs to this pair.
    const int sync_bit = superframe_sync_bit(decoder.params, decoder.input, decoder.input_pair);
    if (++decoder.input_pair == mapping_frame_pairs) {
        decoder.input_pair = 0;
        decoder.input.advance(decoder.params);
    }
    const auto [current, delayed] = _vcpGetViterbiData(received, sync_bit, decoder.viterbi);
    // Until the trellis decoder yields a delayed pair, nothing is gathered; the flag is true when
    // a mapping frame has just been decoded.
    return {current, delayed && gather(decoder, *delayed)};
}

std::span<u8> vcpGetPrimaryChannelBytes(V34DecoderState& decoder, std::span<u8> room) {
    const auto bytes = _vcpGetChannelBytes(decoder.primary, room);
    for (u8& byte : bytes) byte = Descrambler(8, decoder.polynomial, byte, decoder.descrambler);
    return bytes;
}

std::span<u8> vcpGetAuxChannelBytes(V34DecoderState& decoder, std::span<u8> room) {
    return _vcpGetChannelBytes(decoder.aux, room);
}

void CMNResetChannel(V34DecoderState& decoder) {
    // Discarded bits still pass the descrambler, whose state depends on the bits before; skipping
    // them would spoil the first bits that follow. The auxiliary channel has no such state.
    while (decoder.primary.size() > 0)
        descramble_bits(1, decoder.polynomial, decoder.primary.take(1), decoder.descrambler);
    decoder.aux.clear();
}

}  // namespace k41::pump
