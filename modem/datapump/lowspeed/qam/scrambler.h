// The self-synchronising 23-bit scramblers of V.29, V.17 and V.32. Bit 0 of a group is the first on the line.
#pragma once

#include "modem/common/types.h"

namespace k41::pump {

class Scrambler23 {
public:
    // The middle term of 1 + x^-n + x^-23.
    enum class Polynomial : u8 {
        calling,    // n = 18; also V.29 and V.17
        answering,  // n = 5
    };

    constexpr Scrambler23() = default;
    constexpr explicit Scrambler23(Polynomial polynomial) : polynomial_(polynomial) {}

    constexpr void reset(u32 history = 0) { history_ = history; }

    constexpr u32 scramble(u32 bits, int count) {
        u32 line = 0;
        for (int n = 0; n < count; ++n) {
            const u32 bit = (bits >> n ^ history_ ^ history_ >> middle_tap()) & 1;
            history_ = (history_ | bit << length) >> 1;
            line |= bit << n;
        }
        return line;
    }

    // At most nine bits at a time.
    constexpr u32 descramble(u32 line, int count) {
        const u32 all = history_ | line << length;
        history_ = all >> count;
        return (line ^ all ^ all >> middle_tap()) & ((1u << count) - 1);
    }

private:
    static constexpr int length = 23;
    constexpr int middle_tap() const { return length - (polynomial_ == Polynomial::calling ? 18 : 5); }

    u32 history_ = 0;  // the last 23 line bits, the newest in bit 22
    Polynomial polynomial_ = Polynomial::calling;
};

}  // namespace k41::pump
