// Bits in transit, the oldest in bit 0: between codewords and octets, or between characters and the line. They come
// and go at most 31 at a time, and the queue holds up to 64.
#pragma once

#include "modem/common/types.h"

namespace k41 {

class BitQueue {
public:
    constexpr int size() const { return size_; }
    constexpr void clear() { bits_ = 0, size_ = 0; }

    // The oldest `n`, left in place.
    constexpr u32 peek(int n) const { return static_cast<u32>(bits_) & mask(n); }

    // The low `n` bits of `value`, the lowest first.
    constexpr void push(u32 value, int n) {
        bits_ |= u64{value & mask(n)} << size_;
        size_ += n;
    }

    constexpr u32 pop(int n) {
        const u32 value = peek(n);
        bits_ >>= n;
        size_ -= n;
        return value;
    }

    // To and from the edge of an octet, counted from the first bit pushed since the queue was last empty.
    constexpr void pad_to_octet() { push(0, -size_ & 7); }
    constexpr void drop_partial_octet() { pop(size_ % 8); }

private:
    static constexpr u32 mask(int n) { return (1u << n) - 1; }

    u64 bits_ = 0;
    int size_ = 0;
};

}  // namespace k41
