// Power ratios in fixed-point decibels, as both halves of the modem report them.
#pragma once

#include <bit>

#include "modem/common/types.h"

namespace k41 {

// 10 log10 x in 1/256 dB; 0 for 0. Squaring the mantissa doubles its logarithm, and so brings one more binary place of
// it into the whole part: eleven squarings give log2 x to 1/2048.
constexpr u16 ten_log10(u32 x) {
    constexpr int fraction_bits = 11;
    constexpr u64 db_per_octave = 49321;  // 10 log10 2, in Q14
    if (x == 0) return 0;
    u32 log2 = static_cast<u32>(std::bit_width(x)) - 1;
    u64 mantissa = u64{x} << (31 - log2);  // Q31, in [1, 2)
    for (int bit = 0; bit < fraction_bits; ++bit) {
        mantissa = mantissa * mantissa >> 31;
        const u32 carry = static_cast<u32>(mantissa >> 32);
        log2 = log2 << 1 | carry;
        mantissa >>= carry;
    }
    return static_cast<u16>(log2 * db_per_octave >> 17);
}

}  // namespace k41
