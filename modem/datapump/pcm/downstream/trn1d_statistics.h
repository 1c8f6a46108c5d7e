// What TRN1d, which has one magnitude only, already shows of each slot before the DIL.
#pragma once

#include "modem/datapump/pcm/downstream/equaliser.h"

namespace k41::pump {

// The last 256 equalised magnitudes of each slot.
struct Trn1dMagnitudes {
    static constexpr int depth = 256;

    PerSlot<std::array<i16, depth>> rings{};
    PerSlot<u8> written{};

    void add(int slot, i16 magnitude) { rings[slot][written[slot]++] = magnitude; }
};

// Excludes the slots whose level changes every second or fourth frame.
void v9xHalfRBSDetector(const Trn1dMagnitudes& magnitudes, SlotTypes& types);

// Gives each slot the one reference point, among those a robbed bit could make of the training level, that it shows.
void v9xAdjustReferencePoints(const Trn1dMagnitudes& magnitudes, CodecLaw law, SlotTypes types,
                              PerSlot<ReferencePoints>& references);

}  // namespace k41::pump
