// Turns the six sliced symbols of a data frame into its bits, undoing the digital modem's encoder (ITU-T V.90 5.4): the
// magnitudes are the digits of one number, and the signs carry the rest.
#pragma once

#include "modem/datapump/pcm/downstream/equaliser.h"

namespace k41::pump {

// First on the line in bit 0.
struct FrameBits {
    u64 bits = 0;
    int count = 0;

    bool all_ones() const { return bits == (u64{1} << count) - 1; }
};

struct V90Decoder {
    int modulus_bits = 0;
    int redundancy = 0;  // 0, 1 or 2

    unsigned last_signs = 0;  // of the last frame, with the shaper's inversions removed
    unsigned last_mixed = 0;  // of the last frame, before the differential decoding within it
    bool inverting = false;
    i32 descrambler = 0;

    int frame_bits() const { return modulus_bits + frame_slots - redundancy; }
};

inline void v90DecoderInit(V90Decoder& decoder, int modulus_bits, int redundancy) {
    decoder = {modulus_bits, redundancy};
}

// The frame's bits, still scrambled.
FrameBits v90Decoder(V90Decoder& decoder, const SlicedFrame& sliced, const PerSlot<ReferencePoints>& references);
FrameBits v90DescrambleData(i32& state, FrameBits frame);

}  // namespace k41::pump
