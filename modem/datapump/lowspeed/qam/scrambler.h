// The self-synchronising 23-bit scramblers of V.29, V.17 and V.32: the V.34 scrambler with its polynomial bound to its
// state. Bit 0 of a group is the first on the line.
#pragma once

#include "modem/common/types.h"
#include "modem/datapump/v34/coding/scrambler.h"

namespace k41::pump {

class Scrambler23 {
public:
    // The middle term of 1 + x^-n + x^-23.
    enum class Polynomial : u8 {
        calling,    // n = 18; also V.29 and V.17
        answering,  // n = 5
    };

    constexpr Scrambler23() = default;
    constexpr explicit Scrambler23(Polynomial polynomial)
        : polynomial_(polynomial == Polynomial::calling ? ScramblerPolynomial::gpc : ScramblerPolynomial::gpa) {}

    // `history` holds the latest line bits, the newest in bit 0.
    constexpr void reset(ScramblerState history = 0) { history_ = history; }

    constexpr u32 scramble(u32 bits, int count) { return Scrambler32(count, polynomial_, bits, history_); }
    constexpr u32 descramble(u32 line, int count) { return descramble_bits(count, polynomial_, line, history_); }

private:
    ScramblerState history_ = 0;
    ScramblerPolynomial polynomial_ = ScramblerPolynomial::gpc;
};

}  // namespace k41::pump
