// The codes of a V.44 bit stream, for its encoder and decoder. Fields go least significant bit first.
//
//     codeword or control    1, the value
//     ordinal                0, the character; straight after a codeword, 0 0
//     string extension       0 1 and a length, only straight after a codeword:
//                            1 | 0 xx (2 to 4) | 0 00 0 xxx (5 to 12) | 0 00 1 x..x (from 13)
#pragma once

#include "modem/common/types.h"

namespace k41::controller::v44 {

enum ControlCodeword : u16 { enter_transparent_mode = 0, flush = 1, step_up = 2, reinit = 3 };

inline constexpr u16 first_codeword = 4;
inline constexpr int first_codeword_size = 6;
inline constexpr int first_ordinal_size = 7;
inline constexpr int character_size = 8;

inline constexpr int first_medium_extension = 5;
inline constexpr int first_long_extension = 13;

constexpr int long_extension_size(int longest_string) {
    return longest_string <= 46 ? 5 : longest_string <= 78 ? 6 : longest_string <= 142 ? 7 : 8;
}

}  // namespace k41::controller::v44
