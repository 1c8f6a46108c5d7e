// 256-bit lanes for the kernels of the QAM receivers' equalisers and jitter cancellers, where the processor has them
// (AVX2). Each such kernel keeps its 128-bit form, which every processor of the architecture runs; the two forms give
// the same results to the bit, since both work in the same 16- and 32-bit lanes and their sums wrap. Which form to
// take is the library's answer for its own wide kernels, so that the whole pump takes one or the other.
#pragma once

#include <immintrin.h>

#include "modem/common/types.h"
#include "modem/veks/core/lane_width.h"
#include "modem/veks/core/packed.h"

namespace k41::pump {

enum class Lanes : u8 { narrow, wide };  // 128 bits; 256 bits

inline Lanes processor_lanes() { return veks::wide_lanes ? Lanes::wide : Lanes::narrow; }

// The rounded high halves of 32-bit lanes, (x + 2^15) >> 16, as 32-bit lanes: a multiply-add of each lane's halves
// with 0 and 1.
[[gnu::always_inline]] inline veks::I32x4 rounded_high_halves(veks::I32x4 x) {
    return veks::multiply_add(veks::as<veks::Register>(x + 0x8000), veks::as<veks::Register>(veks::I32x4{} + 0x10000));
}

namespace wide {

using Register = __m256i;

[[gnu::always_inline, gnu::target("avx2")]] inline Register load(const void* from) {
    return _mm256_loadu_si256(static_cast<const Register*>(from));
}

[[gnu::always_inline, gnu::target("avx2")]] inline void store(void* to, Register lanes) {
    _mm256_storeu_si256(static_cast<Register*>(to), lanes);
}

// Sixteen 16-bit values with their second four and third four swapped. The unpacks and packs of 256-bit lanes work
// in each 128-bit half, so that values passed through this before an unpack, and again after a pack, keep their
// order: the eight pairs of the low unpack are those of the first eight values, and the high unpack the last eight.
[[gnu::always_inline, gnu::target("avx2")]] inline Register swap_middle_fours(Register x) {
    return _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 1, 2, 0));
}

// The eight 32-bit lanes as two halves of four, added.
[[gnu::always_inline, gnu::target("avx2")]] inline __m128i folded(Register x) {
    return _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

[[gnu::always_inline, gnu::target("avx2")]] inline Register rounded_high_halves(Register x) {
    return _mm256_madd_epi16(_mm256_add_epi32(x, _mm256_set1_epi32(0x8000)), _mm256_set1_epi32(0x10000));
}

}  // namespace wide
}  // namespace k41::pump
