// Bit strings, the CRC and the scramblers, written from the Recommendations and apart from the modem's.
#pragma once

#include <cstdint>
#include <vector>

namespace rig::server {

inline constexpr int sample_rate_hz = 8000;
constexpr int samples(double ms) { return static_cast<int>(ms * sample_rate_hz / 1000); }

// In the order of the line. Fields go lowest bit first.
struct Bits : std::vector<bool> {
    using vector::vector;

    Bits& put(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) push_back(value >> i & 1);
        return *this;
    }
    Bits& append(const Bits& more) {
        insert(end(), more.begin(), more.end());
        return *this;
    }
    unsigned field(std::size_t first, int width) const {
        unsigned value = 0;
        for (int i = 0; i < width; ++i) value |= unsigned{at(first + i)} << i;
        return value;
    }

    // x^16 + x^12 + x^5 + 1, from all ones. Over bits that end with their own CRC it is 0.
    std::uint16_t crc() const {
        unsigned remainder = 0xFFFF;
        for (const bool bit : *this) remainder = remainder >> 1 ^ ((remainder ^ bit) & 1 ? 0x8408 : 0);
        return static_cast<std::uint16_t>(remainder);
    }
};

// 1 + x^-Tap + x^-23
template <int Tap>
class Scrambler {
public:
    bool scramble(bool bit) { return remember(bit != feedback()); }
    bool descramble(bool bit) {
        const bool plain = bit != feedback();
        remember(bit);
        return plain;
    }

private:
    bool feedback() const { return (line_ >> (Tap - 1) ^ line_ >> 22) & 1; }
    bool remember(bool bit) {
        line_ = line_ << 1 | bit;
        return bit;
    }

    std::uint32_t line_ = 0;
};

using DownstreamScrambler = Scrambler<18>;
using UpstreamScrambler = Scrambler<5>;

}  // namespace rig::server
