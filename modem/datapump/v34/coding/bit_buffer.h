// A short queue of bits, first bit lowest: the image of a frame, or decoded bits on their way to becoming bytes.
#pragma once

#include <array>

#include "modem/common/types.h"

namespace k41::pump {

constexpr u32 low_bits_of(u32 value, int count) { return static_cast<u32>(value & ((u64{1} << count) - 1)); }

class ChannelBitBuffer {
public:
    static constexpr int capacity = 256;

    constexpr int size() const { return count_; }
    constexpr void clear() { base_ = count_ = 0; }

    // Appends up to 32 bits. A full queue refuses them, and says so.
    constexpr bool put(u32 value, int count) {
        if (count_ + count > capacity) return false;
        const int at = base_ + count_;
        const int shift = at % 32;
        const u64 pair = low_bits_of(words_[word(at)], shift) | u64{low_bits_of(value, count)} << shift;
        words_[word(at)] = static_cast<u32>(pair);
        words_[word(at + 32)] = static_cast<u32>(pair >> 32);
        count_ += count;
        return true;
    }

    // Up to 32 bits, starting `position` bits behind the head of the queue.
    constexpr u32 peek(int position, int count) const {
        const int at = base_ + position;
        const u64 pair = words_[word(at)] | u64{words_[word(at + 32)]} << 32;
        return low_bits_of(static_cast<u32>(pair >> at % 32), count);
    }

    constexpr u32 take(int count) {
        const u32 value = peek(0, count);
        base_ = (base_ + count) % (32 * ring_words);
        count_ -= count;
        return value;
    }

private:
    static constexpr int ring_words = 2 * capacity / 32;  // room to spare, so that a write never reaches the head
    static constexpr unsigned word(int position) { return static_cast<unsigned>(position) / 32 % ring_words; }

    std::array<u32, ring_words> words_{};
    int base_ = 0;
    int count_ = 0;
};

}  // namespace k41::pump
