// Octets in and out of strings, and the coders run over whole strings.
#pragma once

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "modem/controller/datapath/compression/coder.h"

namespace test {

// Turns octets into readable hex and back, and empties a coder's output into a string.
inline std::string from_hex(const std::string& text) {
    std::istringstream in(text);
    std::string bytes;
    // Stops at the first word that is not hex; single digits are accepted.
    for (unsigned value; in >> std::hex >> value;) bytes += static_cast<char>(value);
    return bytes;
}

// The span borrows the string's storage, so a temporary argument lasts just to the end of the full
// expression.
inline std::span<const u8> octets_of(const std::string& bytes) {
    return {reinterpret_cast<const u8*>(bytes.data()), bytes.size()};
}

inline std::string to_hex(std::span<const u8> octets) {
    std::string text;
    for (u8 octet : octets) {
        // A space, two digits and the terminator.
        char digits[4];
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", octet);
        text += digits;
    }
    return text;
}
inline std::string to_hex(const std::string& bytes) { return to_hex(octets_of(bytes)); }

inline void drain(k41::controller::CoderOutput& out, std::string& into) {
    while (!out.empty()) into += static_cast<char>(out.pop());
}

}  // namespace test
