// The scramblers and training patterns of the fax modems. The receiver runs a copy of the transmitter's generator.
#pragma once

#include <bit>

#include "modem/datapump/fax/scheme.h"
#include "modem/datapump/lowspeed/qam/scrambler.h"

namespace k41::pump::fax {

// 1 + x^-6 + x^-7, with the guard that breaks up patterns repeating every 8, 9 or 12 bits (V.27ter clause 8).
class V27Scrambler {
public:
    constexpr u32 scramble(u32 bits, int count) {
        u32 line = 0;
        for (int n = 0; n < count; ++n) line |= take((bits >> n & 1) ^ key()) << n;
        return line;
    }

    // Up to six bits, whose keys and tests for repeats all look back past the group's own bits: they are taken from
    // the history for the whole group at once. Unless the count of repeats may reach the guard's within the group, the
    // count after it is the run of repeats that ends the group, added to the count before where the run fills it;
    // otherwise the count goes bit by bit.
    constexpr u32 descramble(u32 line, int count) {
        const u32 group = (1u << count) - 1;
        line &= group;
        const u32 keys = before(6) ^ before(7);
        const u32 repeats = ~((line ^ before(8)) & (line ^ before(9)) & (line ^ before(12))) & group;
        u32 guard = 0;
        if (repeated_ + count <= longest_repetition) {
            repeated_ = repeats == group ? repeated_ + count : std::countl_one(repeats << (32 - count));
        } else {
            for (int n = 0; n < count; ++n) {
                guard |= u32{repeated_ == longest_repetition} << n;
                count_repeat(repeats >> n & 1);
            }
        }
        history_ = history_ >> count | line << (12 - count);
        return (line ^ keys ^ guard) & group;
    }

private:
    static constexpr int longest_repetition = 33;

    // Bit n is the line bit that came `bits` before the n-th of the bits to come, as far as that lies in the history.
    constexpr u32 before(int bits) const { return history_ >> (12 - bits); }
    constexpr u32 ago(int bits) const { return before(bits) & 1; }
    constexpr u32 key() const { return ago(6) ^ ago(7) ^ (repeated_ == longest_repetition); }
    // The bits are random, so the tests are combined without branches that could be mispredicted.
    constexpr u32 take(u32 bit) {
        count_repeat((bit == ago(8)) | (bit == ago(9)) | (bit == ago(12)));
        history_ = (history_ | bit << 12) >> 1;
        return bit;
    }
    constexpr void count_repeat(u32 repeats) {
        const int counting = -static_cast<int>(repeats & (repeated_ < longest_repetition));  // all ones or none
        repeated_ = (repeated_ + 1) & counting;
    }

    u32 history_ = 0x3D0;  // as the training pattern needs it
    int repeated_ = 0;
};

// Everything that has a memory between the bits and the points, in its state at the start of the training pattern.
struct LineCode {
    Scrambler23 scrambler;  // V.29 and V.17
    V27Scrambler v27_scrambler;
    u32 v29_pattern = 0x33;  // 1 + x^-6 + x^-7
    int phase = 0;

    void start_training(const Scheme& scheme) {
        constexpr u32 v17_seed = 0x2ECDD5;
        *this = {};
        if (scheme.family == Family::v17) scrambler.reset(v17_seed);
    }

    Iq next_training_point(const Scheme& scheme);

    u32 scramble(const Scheme& scheme, u32 bits) {
        const int count = scheme.bits_per_symbol;
        return scheme.family == Family::v27ter ? v27_scrambler.scramble(bits, count) : scrambler.scramble(bits, count);
    }

    u32 descramble(const Scheme& scheme, u32 line) {
        const int count = scheme.bits_per_symbol;
        return scheme.family == Family::v27ter ? v27_scrambler.descramble(line, count)
                                               : scrambler.descramble(line, count);
    }
};

}  // namespace k41::pump::fax
