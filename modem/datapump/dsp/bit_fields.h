// Fields in a buffer of words, as the V.34, V.90 and V.92 frames have them: least significant bit first, and free to
// straddle two words.
#pragma once

#include <limits>

#include "modem/common/types.h"

namespace k41::pump {

// Returns the position after the field.
template <class Word>
constexpr int writeBitField(Word* buffer, int position, int n, u32 value) {
    constexpr int width = std::numeric_limits<Word>::digits;
    for (int i = 0; i < n; ++i, ++position) {
        Word& word = buffer[position / width];
        const Word bit = static_cast<Word>(Word{1} << position % width);
        word = static_cast<Word>(value >> i & 1 ? word | bit : word & ~bit);
    }
    return position;
}

template <class Word>
constexpr u32 read_bit_field(const Word* buffer, int position, int n) {
    constexpr int width = std::numeric_limits<Word>::digits;
    const int shift = position % width;
    u64 window = buffer[position / width];
    if (shift + n > width) window |= u64{buffer[position / width + 1]} << width;
    return static_cast<u32>(window >> shift & ((u64{1} << n) - 1));
}

constexpr u16 getBitsFromBuff_u16(const u16* buffer, int position, int n) {
    return static_cast<u16>(read_bit_field(buffer, position, n));
}
constexpr u32 getBitsFromBuff_u32(const u32* buffer, int position, int n) {
    return read_bit_field(buffer, position, n);
}

}  // namespace k41::pump
