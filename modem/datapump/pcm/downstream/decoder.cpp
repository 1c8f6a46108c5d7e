#include "modem/datapump/pcm/downstream/decoder.h"

#include <cstdlib>

namespace k41::pump {
namespace {

constexpr unsigned low_bits(int count) { return (1u << count) - 1; }

// Slot 0 holds the least significant digit, and digit 0 is the largest point.
u64 v90ModulusDecoder(const SlicedFrame& sliced, const PerSlot<ReferencePoints>& references) {
    u64 value = 0;
    for (int slot = frame_slots - 1; slot >= 0; --slot)
        value = value * references[slot].count + std::abs(references[slot].count - std::abs(sliced[slot]));
    return value;
}

unsigned makeDifferentialDecoding(V90Decoder& decoder, unsigned signs) {
    const unsigned delayed = signs << 1 | decoder.last_signs >> (frame_slots - 1);
    decoder.last_signs = signs;
    return (signs ^ delayed) & low_bits(frame_slots);
}

// The shaper inverts nothing, everything, the even or the odd signs of each group, along a two-state trellis. Before
// that the group's first sign is always the same, so it gives the choice away.
unsigned removeSignInversion(V90Decoder& decoder, unsigned signs, int group_size) {
    constexpr unsigned rules[2][2] = {{0b000000, 0b111111}, {0b010101, 0b101010}};
    unsigned restored = 0;
    for (int at = 0; at < frame_slots; at += group_size) {
        const bool branch = (signs >> at & 1) != decoder.inverting;
        restored |= ((signs >> at ^ rules[decoder.inverting][branch]) & low_bits(group_size)) << at;
        decoder.inverting = branch;
    }
    return restored;
}

unsigned makeSpectralDeShaping(V90Decoder& decoder, unsigned signs) {
    const int group_size = frame_slots / decoder.redundancy;
    const auto delayed = [](unsigned now, unsigned last, int by) { return now << by | last >> (frame_slots - by); };

    // Each group was differentially encoded against the last group, and before that its odd bits against each other.
    const unsigned restored = removeSignInversion(decoder, signs, group_size);
    const unsigned mixed = (restored ^ delayed(restored, decoder.last_signs, group_size)) & low_bits(frame_slots);
    const unsigned plain = mixed ^ (decoder.redundancy == 1 ? delayed(mixed, decoder.last_mixed, 2) & 0b101010
                                                            : delayed(mixed, decoder.last_mixed, 3) & 0b010010);
    decoder.last_signs = restored;
    decoder.last_mixed = mixed;

    unsigned data = 0;
    for (int at = frame_slots - group_size; at >= 0; at -= group_size)
        data = data << (group_size - 1) | (plain >> (at + 1) & low_bits(group_size - 1));
    return data;
}

}  // namespace

FrameBits v90Decoder(V90Decoder& decoder, const SlicedFrame& sliced, const PerSlot<ReferencePoints>& references) {
    unsigned signs = 0;
    for (int slot = 0; slot < frame_slots; ++slot) signs |= unsigned{sliced[slot] >= 0} << slot;
    const unsigned sign_data =
        decoder.redundancy ? makeSpectralDeShaping(decoder, signs) : makeDifferentialDecoding(decoder, signs);
    const u64 bits = v90ModulusDecoder(sliced, references) << (frame_slots - decoder.redundancy) | sign_data;
    return {bits & ((u64{1} << decoder.frame_bits()) - 1), decoder.frame_bits()};
}

// The calling modem's polynomial, 1 + x^-18 + x^-23, on all bits at once: `state` holds the last 23, oldest in bit 0.
FrameBits v90DescrambleData(i32& state, FrameBits frame) {
    constexpr int length = 23, tap = 18;
    const u64 past = static_cast<u64>(state);
    const u64 plain = frame.bits ^ (frame.bits << tap | past >> (length - tap)) ^ (frame.bits << length | past);
    state = static_cast<i32>(frame.count >= length ? frame.bits >> (frame.count - length)
                                                   : past >> frame.count | frame.bits << (length - frame.count));
    return {plain & ((u64{1} << frame.count) - 1), frame.count};
}

}  // namespace k41::pump
