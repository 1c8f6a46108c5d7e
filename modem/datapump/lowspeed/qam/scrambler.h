// The self-synchronising 23-bit scramblers of V.29, V.17 and V.32: the V.34 scrambler with its polynomial bound to its
// state. Bit 0 of a group is the first on the line.
#pragma once

#include <array>

#include "modem/common/bytes.h"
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
    // A group no longer than the middle term's delay takes none of its keys from its own bits: the key of its i-th bit
    // is history bit n - 1 - i plus bit 22 - i, so the keys of the whole group are one word of the history, in the
    // opposite order, and it is descrambled at once instead of bit by bit.
    constexpr u32 descramble(u32 line, int count) {
        const int middle = polynomial_ == ScramblerPolynomial::gpc ? 18 : 5;
        if (count > middle || count > group_bits) return descramble_bits(count, polynomial_, line, history_);
        const u32 group = (1u << count) - 1;
        const u32 keys = (history_ ^ history_ >> (23 - middle)) >> (middle - count) & group;
        const u32 bits = (line ^ reversed(keys, count)) & group;
        history_ = (history_ << count | reversed(line & group, count)) & 0xFFFFFF;
        return bits;
    }

private:
    static constexpr int group_bits = 8;
    static constexpr std::array<u8, 1 << group_bits> reversed_groups = [] {
        std::array<u8, 1 << group_bits> table{};
        for (u32 k = 0; k < table.size(); ++k) table[k] = static_cast<u8>(reverse_bits(k, group_bits));
        return table;
    }();
    // The low `count` bits of `bits`, all others 0, in the opposite order.
    static constexpr u32 reversed(u32 bits, int count) { return reversed_groups[bits] >> (group_bits - count); }

    ScramblerState history_ = 0;
    ScramblerPolynomial polynomial_ = ScramblerPolynomial::gpc;
};

}  // namespace k41::pump
