// What the three compressors have in common. Each coder takes one octet at a time and appends what comes of it to a
// `CoderOutput`, which its caller empties before the next: so no coder needs to stop in the middle of a string.
#pragma once

#include "modem/common/bit_queue.h"
#include "modem/common/ring.h"

namespace k41::controller {

// More than any one octet can give rise to.
using CoderOutput = Ring<u8, 1024>;

// The directions as the other end sees them.
constexpr u8 swap_directions(u8 directions) { return static_cast<u8>((directions & 1) << 1 | (directions & 2) >> 1); }

// The whole octets that have gathered in `bits`, first in first out.
constexpr void send_octets(BitQueue& bits, CoderOutput& out) {
    while (bits.size() >= 8) out.push(static_cast<u8>(bits.pop(8)));
}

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
