// What the V.22bis transmitter and receiver must agree on: the constellation, the differential code, the scrambler.
#pragma once

#include "modem/datapump/lowspeed/qam/iq.h"

namespace k41::pump::v22 {

constexpr int samples_per_symbol = 16;  // 600 baud at 9600 Hz
constexpr double excess_bandwidth = 0.75;

// A symbol is a quadrant and one of the four points in it (figure 2/V.22bis).
struct Symbol {
    int quadrant = 0;
    int point = 0;  // the third bit on the line in bit 1, the fourth in bit 0
};

// At 1200 bit/s only this point of each quadrant is used.
constexpr int slow_point = 1;

constexpr Iq position_of(Symbol symbol, i32 unit) {
    return quarter_turns(Iq{symbol.point & 1 ? 3 : 1, symbol.point & 2 ? 3 : 1} * unit, symbol.quadrant);
}

// The first two bits, the first in bit 1, turn the quadrant (table 1/V.22bis). The table is its own inverse.
inline constexpr int v22bBingrayTbl[4] = {1, 0, 2, 3};
inline constexpr auto& v22bGraybinTbl = v22bBingrayTbl;

// 1 + x^-14 + x^-17, with the guard that breaks a run of 64 ones on the line (clause 5).
class Scrambler {
public:
    constexpr u32 scramble(u32 bit) {
        const u32 line = bit ^ key();
        take(line);
        return line;
    }

    constexpr u32 descramble(u32 line) {
        const u32 bit = line ^ key();
        take(line);
        return bit;
    }

    constexpr void forget_ones() { ones_ = 0; }

    // A register that has scrambled `count` ones since it was cleared.
    static constexpr Scrambler after_ones(int count) {
        Scrambler scrambler;
        for (int n = 0; n < count; ++n) scrambler.scramble(1);
        return scrambler;
    }

private:
    static constexpr int longest_run = 64;

    constexpr u32 key() const { return (history_ ^ history_ >> 3 ^ (ones_ == longest_run)) & 1; }
    constexpr void take(u32 line) {
        history_ = (history_ | line << 17) >> 1;
        ones_ = line ? ones_ % longest_run + 1 : 0;
    }

    u32 history_ = 0;
    int ones_ = 0;
};

}  // namespace k41::pump::v22
