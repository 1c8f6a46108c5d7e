// A frame's layout is written once, as a function that names each field and its width to a FieldWriter or a
// FieldReader; so the sender and the receiver cannot disagree.
#pragma once

#include "modem/datapump/v34/coding/bit_buffer.h"
#include "modem/datapump/v34/coding/scrambler.h"

namespace k41::pump {

struct FieldWriter {
    ChannelBitBuffer bits;

    template <class T>
    void operator()(const T& field, int width) {
        bits.put(static_cast<u32>(field), width);
    }
    void reserved(int width) { bits.put(0, width); }

    // The fields so far, and their CRC.
    ChannelBitBuffer sealed() {
        u16 crc = frame_crc_preset;
        for (int i = 0; i < bits.size(); ++i) GetCRC(crc, bits.peek(i, 1), 1);
        bits.put(crc, 16);
        return bits;
    }
};

struct FieldReader {
    ChannelBitBuffer bits;

    template <class T>
    void operator()(T& field, int width) {
        field = static_cast<T>(bits.take(width));
    }
    void reserved(int width) { bits.take(width); }
};

}  // namespace k41::pump
