// The bit-serial primitives of V.34, which V.17, V.29, V.32, V.90 and V.92 share: the frame CRC and the
// self-synchronising scrambler. Bits are taken lowest first, and all state is the caller's.
#pragma once

#include <algorithm>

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

namespace scrambling {

constexpr int length = 23;
constexpr int history_bits = 24;  // the state keeps one more than it uses
constexpr u32 history_mask = (1u << history_bits) - 1;

constexpr int middle_delay(ScramblerPolynomial polynomial) { return polynomial == ScramblerPolynomial::gpc ? 18 : 5; }

constexpr u32 reversed24(u32 bits) {
    bits = (bits & 0x55555555) << 1 | (bits >> 1 & 0x55555555);
    bits = (bits & 0x33333333) << 2 | (bits >> 2 & 0x33333333);
    bits = (bits & 0x0F0F0F0F) << 4 | (bits >> 4 & 0x0F0F0F0F);
    bits = (bits & 0x00FF00FF) << 8 | (bits >> 8 & 0x00FF00FF);
    return (bits << 16 | bits >> 16) >> (32 - history_bits);
}

// The state's line bits oldest lowest, so that the bits that follow them go on above in their own order: bit j of
// the window is then line bit j - 24 of the group, and the taps of the bit at j are the bits at j - middle and
// j - 23. Being line bits, the descrambler's keys are all known at once; the scrambler's, a middle delay at a time.
constexpr u64 window_of(ScramblerState state) { return reversed24(state & history_mask); }
constexpr ScramblerState state_of(u64 window, int count) {
    return reversed24(static_cast<u32>(window >> count) & history_mask);
}
constexpr u64 low_mask(int count) { return (u64{1} << count) - 1; }

}  // namespace scrambling

// Up to 32 bits; the result is right-aligned.
constexpr u32 Scrambler32(int count, ScramblerPolynomial polynomial, u32 bits, ScramblerState& state) {
    using namespace scrambling;
    if (count == 0) return 0;
    const int middle = middle_delay(polynomial);
    u64 window = window_of(state);
    for (int done = 0; done < count; done += middle) {
        const int group = std::min(middle, count - done);
        const int at = history_bits + done;
        const u64 keys = window >> (at - middle) ^ window >> (at - length);
        window |= ((bits >> done ^ keys) & low_mask(group)) << at;
    }
    state = state_of(window, count);
    return static_cast<u32>(window >> history_bits);
}

constexpr u8 Scrambler(int count, ScramblerPolynomial polynomial, u8 bits, ScramblerState& state) {
    return static_cast<u8>(Scrambler32(count, polynomial, bits, state));
}

// Up to 32 bits; the result is right-aligned.
constexpr u32 descramble_bits(int count, ScramblerPolynomial polynomial, u32 bits, ScramblerState& state) {
    using namespace scrambling;
    if (count == 0) return 0;
    const u64 window = window_of(state) | (bits & low_mask(count)) << history_bits;
    const u64 keys = window >> (history_bits - middle_delay(polynomial)) ^ window >> (history_bits - length);
    state = state_of(window, count);
    return static_cast<u32>((window >> history_bits ^ keys) & low_mask(count));
}

// Up to 8 bits; the result is left-aligned in the byte, ready for a register that shifts right.
constexpr u8 Descrambler(int count, ScramblerPolynomial polynomial, u8 bits, ScramblerState& state) {
    return static_cast<u8>(descramble_bits(count, polynomial, bits, state) << (8 - count));
}

}  // namespace k41::pump
