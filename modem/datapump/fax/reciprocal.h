// Reciprocals from a short table of 2^18 / k, by the value's leading bits.
#pragma once

#include <algorithm>
#include <array>
#include <bit>

#include "modem/common/types.h"

namespace k41::pump::fax {

// 2^18 / k, held below 2^15.
inline constexpr auto invTbl = [] {
    std::array<i16, 65> inverses{};
    for (int k = 0; k < static_cast<int>(inverses.size()); ++k)
        inverses[k] = static_cast<i16>(k == 0 ? 0x7FFF : std::min(0x7FFF, (1 << 18) / k));
    return inverses;
}();

// About 2^30 / v for v of 16 bits, with the table's entries interpolated by the bits below the leading six.
constexpr i32 InvGh(u16 v) {
    constexpr int index_bits = 6;
    const int c = std::max(0, static_cast<int>(std::bit_width(v)) - index_bits);
    const int e = v >> c;
    const i32 d = c == 0 ? 0 : (invTbl[e] - invTbl[e + 1]) * ((v << (15 - c)) - e * 32768) >> 15;
    return (invTbl[e] - d) << (12 - c);
}

}  // namespace k41::pump::fax
