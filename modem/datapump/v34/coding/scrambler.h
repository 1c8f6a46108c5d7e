// The bit-serial primitives of V.34, which V.17, V.29, V.32, V.90 and V.92 share: the frame CRC and the
// self-synchronising scrambler. Bits are taken lowest first, and all state is the caller's.
#pragma once

#include "modem/common/crc.h"
#include "modem/common/types.h"

namespace k41::pump {

// A frame's CRC starts from this and is sent as it stands; run over the CRC too, a sound frame leaves 0.
constexpr u16 frame_crc_preset = FrameCrc::initial;

constexpr void GetCRC(u16& crc, u32 data, int count) { crc = FrameCrc::add_bits(crc, data, count); }

enum class ScramblerPolynomial : u8 {
    gpa,  // 1 + x^-5 + x^-23, of the answering modem
    gpc,  // 1 + x^-18 + x^-23, of the calling modem
};

constexpr ScramblerPolynomial scrambler_of(bool calling) {
    return calling ? ScramblerPolynomial::gpc : ScramblerPolynomial::gpa;
}

// The latest bits on the line, newest lowest. 0 is a valid start.
using ScramblerState = u32;

constexpr u32 scrambler_feedback(ScramblerPolynomial polynomial, ScramblerState state) {
    return (state >> (polynomial == ScramblerPolynomial::gpc ? 17 : 4) ^ state >> 22) & 1;
}

constexpr ScramblerState scrambler_shift(ScramblerState state, u32 line_bit) {
    return (state << 1 | line_bit) & 0xFFFFFF;
}

// Up to 32 bits; the result is right-aligned.
constexpr u32 Scrambler32(int count, ScramblerPolynomial polynomial, u32 bits, ScramblerState& state) {
    u32 out = 0;
    for (int i = 0; i < count; ++i) {
        const u32 bit = (bits >> i & 1) ^ scrambler_feedback(polynomial, state);
        state = scrambler_shift(state, bit);
        out |= bit << i;
    }
    return out;
}

constexpr u8 Scrambler(int count, ScramblerPolynomial polynomial, u8 bits, ScramblerState& state) {
    return static_cast<u8>(Scrambler32(count, polynomial, bits, state));
}

// Up to 32 bits; the result is right-aligned.
constexpr u32 descramble_bits(int count, ScramblerPolynomial polynomial, u32 bits, ScramblerState& state) {
    u32 out = 0;
    for (int i = 0; i < count; ++i) {
        const u32 bit = bits >> i & 1;
        out |= (bit ^ scrambler_feedback(polynomial, state)) << i;
        state = scrambler_shift(state, bit);
    }
    return out;
}

// Up to 8 bits; the result is left-aligned in the byte, ready for a register that shifts right.
constexpr u8 Descrambler(int count, ScramblerPolynomial polynomial, u8 bits, ScramblerState& state) {
    return static_cast<u8>(descramble_bits(count, polynomial, bits, state) << (8 - count));
}

}  // namespace k41::pump
