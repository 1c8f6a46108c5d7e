// What the three compressors have in common. Each coder takes one octet at a time and appends what comes of it to a
// `CoderOutput`, which its caller empties before the next: so no coder needs to stop in the middle of a string.
#pragma once

#include "modem/common/ring.h"

namespace k41::controller {

// More than any one octet can give rise to.
using CoderOutput = Ring<u8, 1024>;

// The directions as the other end sees them.
constexpr u8 swap_directions(u8 directions) { return static_cast<u8>((directions & 1) << 1 | (directions & 2) >> 1); }

// Bits in transit between codes and octets, least significant first.
class BitPipe {
public:
    constexpr int size() const { return count_; }
    constexpr void clear() { bits_ = 0, count_ = 0; }

    constexpr void put(u32 value, int width) {
        bits_ |= u64{value} << count_;
        count_ += width;
    }

    constexpr u32 take(int width) {
        const u32 value = static_cast<u32>(bits_) & ((1u << width) - 1);
        bits_ >>= width;
        count_ -= width;
        return value;
    }

    constexpr void pad_to_octet() { put(0, -count_ & 7); }
    constexpr void drop_partial_octet() { take(count_ % 8); }

    constexpr void send_octets(CoderOutput& out) {
        while (count_ >= 8) out.push(static_cast<u8>(take(8)));
    }

private:
    u64 bits_ = 0;
    int count_ = 0;
};

// The transparent mode of V.42bis and V.44: plain octets, with commands behind an escape character that moves on each
// time it turns up in the data.
class EscapeCharacter {
public:
    enum class Command : u8 { enter_compressed_mode = 0, escape_in_data = 1, reset = 2 };

    constexpr u8 value() const { return value_; }

    constexpr void pass(u8 data) {
        if (data == value_) value_ += 51;
    }

    constexpr void send(Command command, CoderOutput& out) const {
        out.push(value_);
        out.push(raw(command));
    }

    constexpr void send_data(u8 data, CoderOutput& out) {
        if (data == value_) {
            send(Command::escape_in_data, out);
        } else {
            out.push(data);
        }
        pass(data);
    }

private:
    u8 value_ = 0;
};

}  // namespace k41::controller
