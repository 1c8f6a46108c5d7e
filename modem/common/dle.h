// DLE shielding, by which fax and voice data share one byte stream with their in-band commands (ISO 2111).
// A data byte equal to DLE is sent twice; DLE followed by any other byte is a command.
#pragma once

#include "modem/common/types.h"

namespace k41::dle {

inline constexpr u8 escape = 0x10;
inline constexpr u8 etx = 0x03;  // command: end of data
inline constexpr u8 sub = 0x1A;  // command: two data bytes equal to DLE

// Hands `put` the one or two bytes that stand for a data byte.
constexpr void shield(u8 byte, auto&& put) {
    if (byte == escape) put(escape);
    put(byte);
}

class Decoder {
public:
    enum class Kind : u8 { nothing, data, command };

    // What the byte turns out to be; in both cases its own value is the one meant.
    constexpr Kind feed(u8 byte) {
        if (escaped_) {
            escaped_ = false;
            return byte == escape ? Kind::data : Kind::command;
        }
        escaped_ = byte == escape;
        return escaped_ ? Kind::nothing : Kind::data;
    }

private:
    bool escaped_ = false;
};

}  // namespace k41::dle
