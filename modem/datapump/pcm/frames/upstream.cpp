/*
 * Lays out the analog modem's V.90 and V.92 messages field by field in an OutgoingFrame. Each
 * public function starts the frame afresh and closes it with its own fill and granule. The two Ja
 * messages share begin_ja, and the CP messages share put_cp_parameters and put_masks. The order
 * and widths of the put calls are the wire format.
 */
#include "modem/datapump/pcm/frames/upstream.h"

namespace k41::pump {
namespace {

void begin_ja(OutgoingFrame& frame, const DilDescriptor& dil) {
    frame.begin();
    frame.put(static_cast<u32>(dil.ucodes.size()), 16);
    // Lengths go out less one, so that 256 still fits in 8 bits.
    frame.put(dil.pattern_length - 1, 8);
    frame.put(dil.pattern_length - 1, 8);
    // Both patterns have the same length, and only the words it reaches are sent: 20 takes (20 +
    // 15) / 16 = 2.
    for (const auto& pattern : {dil.sign_pattern, dil.training_pattern})
        for (const u16 word : std::span(pattern).first((dil.pattern_length + 15) / 16)) frame.put(word, 16);
    for (const u8 frames : dil.segment_frames) frame.put(frames - 1, 8);
    for (std::size_t chord = 0; chord < dil.segment_frames.size(); ++chord) frame.put(dil_reference_ucode, 8);
    for (const u8 ucode : dil.ucodes) frame.put(ucode, 8);
    // An odd count of Ucodes would leave half a word before what follows.
    if (dil.ucodes.size() % 2) frame.put(0, 8);
}

// Slots with the same points share one mask in CP.
struct MaskIndices {
    PerSlot<int> of_slot{};
    PerSlot<int> first_slot{};  // that uses each
    int count = 0;
};

// Numbers the masks by first appearance. For slots with A A B A A B, of_slot becomes 0 0 1 0 0 1,
// first_slot begins 0 2, and count is 2.
MaskIndices genConstellIndices(const PerSlot<UcodeMask>& masks) {
    MaskIndices indices;
    for (int slot = 0; slot < frame_slots; ++slot) {
        int index = 0;
        while (index < indices.count && masks[indices.first_slot[index]] != masks[slot]) ++index;
        if (index == indices.count) indices.first_slot[indices.count++] = slot;
        indices.of_slot[slot] = index;
    }
    return indices;
}

// The received masks go out under the indices of the sent ones, so from each group of slots only
// the first one's received mask is used. Indices and flag take 6 * 4 + 8 = 32 bits, which keeps
// the masks on word boundaries.
void put_masks(OutgoingFrame& frame, const PerSlot<UcodeMask>& sent, const PerSlot<UcodeMask>& received) {
    const MaskIndices indices = genConstellIndices(sent);
    const auto put_set = [&](const PerSlot<UcodeMask>& masks) {
        for (const int slot : std::span(indices.first_slot).first(indices.count))
            for (const u16 word : masks[slot].words) frame.put(word, 16);
    };
    for (const int index : indices.of_slot) frame.put(index, 4);
    frame.put(received != sent, 8);
    put_set(sent);
    if (received != sent) put_set(received);
}

// From bit 31 to the masks, where the two Recommendations agree.
void put_cp_parameters(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields) {
    // Both callers have put 13 bits by now, and these 3 complete the word; the next 16, from law
    // to look-ahead, fill another.
    frame.put(constellation.redundancy, 2);
    frame.put(fields.acknowledge, 1);
    frame.put(fields.law == CodecLaw::a, 1);
    frame.put(fields.upstream_rates, 13);
    frame.put(fields.look_ahead, 2);
    frame.put(constellation.scale_word, 16);
    for (const u8 coefficient : constellation.shaping) frame.put(coefficient, 8);
}

void build_v90_cp(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields, bool silence) {
    frame.begin();
    frame.put(0, 1);
    frame.put(constellation.mode == CpMode::data, 1);
    frame.put(fields.cleardown ? 0 : constellation.rate_number, 5);
    frame.put(0, 5);
    frame.put(silence, 1);
    put_cp_parameters(frame, constellation, fields);
    // Two empty sets compare equal and their slots share one mask, so CPs carries a single mask of
    // zeros and no received set.
    if (silence)
        put_masks(frame, {}, {});
    else
        put_masks(frame, constellation.masks, constellation.received_masks);
    frame.end(3, 4);
}

// Sent as the first bit after the start bit, which tells the two messages apart.
enum V92MessageType { cp, suv };

}  // namespace

void copyJaDataToTxBuff(OutgoingFrame& frame, const DilDescriptor& dil) {
    begin_ja(frame, dil);
    frame.end(1, 2);
}

void copyCPDataToTxBuff(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields) {
    build_v90_cp(frame, constellation, fields, false);
}

void copyCPsDataToTxBuff(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields) {
    build_v90_cp(frame, constellation, fields, true);
}

void copyJaDataToTxBuff92(OutgoingFrame& frame, const DilDescriptor& dil) {
    constexpr u32 every_upstream_rate = (1 << 19) - 1;
    begin_ja(frame, dil);
    frame.put(every_upstream_rate, 32);
    frame.end(1, upstream_frame_symbols);
}

void v92CopyCPdataToTxBuff(OutgoingFrame& frame, const V9xConstellation& constellation, const CpFields& fields,
                           int bits_per_symbol) {
    frame.begin();
    frame.put(cp, 1);
    frame.put(constellation.mode == CpMode::data, 2);
    frame.put(fields.cleardown ? 0 : constellation.rate_number, 5);
    frame.put(0, 5);
    put_cp_parameters(frame, constellation, fields);
    put_masks(frame, constellation.masks, constellation.received_masks);
    frame.end(1, upstream_frame_symbols * bits_per_symbol);
}

void copySUVuToTxBuff(OutgoingFrame& frame, SuvuFields fields, int bits_per_symbol) {
    constexpr u32 level_not_measured = 16;
    frame.begin();
    frame.put(suv, 1);
    frame.put(0, 8);
    frame.put(level_not_measured, 5);
    frame.put(fields.wants_silence, 1);
    frame.put(fields.acknowledge, 1);
    // The fields fill one word, so the message has 17 + 17 + 17 + 1 = 52 bits before padding; a
    // granule of 24 would make it 72.
    frame.end(1, upstream_frame_symbols * bits_per_symbol);
}

}  // namespace k41::pump
