// The 16-bit cyclic redundancy checks of the line protocols, all computed least significant bit first.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41 {

// `Polynomial` is reflected: bit 15 holds the coefficient of x^0.
template <u16 Polynomial, u16 Initial>
struct Crc16 {
    static constexpr u16 initial = Initial;

    static constexpr u16 add_bit(u16 crc, unsigned bit) {
        return static_cast<u16>((crc >> 1) ^ (((crc ^ bit) & 1) ? Polynomial : 0));
    }

    static constexpr u16 add_bits(u16 crc, u32 bits, int count) {
        for (int i = 0; i < count; ++i) crc = add_bit(crc, bits >> i);
        return crc;
    }

    static constexpr u16 add_byte(u16 crc, u8 byte) {
        return static_cast<u16>((crc >> 8) ^ table[(crc ^ byte) & 0xFF]);
    }

    static constexpr u16 of(std::span<const u8> bytes, u16 crc = Initial) {
        for (const u8 byte : bytes) crc = add_byte(crc, byte);
        return crc;
    }

private:
    static constexpr std::array<u16, 256> table = [] {
        std::array<u16, 256> rows{};
        for (unsigned byte = 0; byte < rows.size(); ++byte) rows[byte] = add_bits(0, byte, 8);
        return rows;
    }();
};

// x^16 + x^12 + x^5 + 1: HDLC frames (which send it complemented) and the V.34, V.90 and V.92 start-up frames.
using FrameCrc = Crc16<0x8408, 0xFFFF>;

// What FrameCrc leaves after a sound HDLC frame and its check sequence.
inline constexpr u16 hdlc_good_residue = 0xF0B8;

// x^16 + x^15 + x^2 + 1: the start-stop framing of MNP.
using MnpCrc = Crc16<0xA001, 0>;

}  // namespace k41
