// The permutation that moves element j of 2^order to the place that is j with its bits reversed, and its tables.
#pragma once

#include <array>
#include <bit>
#include <utility>

#include "modem/veks/core/memory.h"

// The kernels by element: 1 works in place, 2 copies. Those for floating-point types take a TabBitRevNorm in w7.
// clang-format off
#define VEKS_BIT_REVERSAL(X, tag, T, by_lookup)                                          \
    X(void, veks_BitRev1_##tag, (void* data, int len, const i32* table),                 \
      bit_reverse(by_lookup, static_cast<T*>(data), static_cast<T*>(data), len, table))  \
    X(void, veks_BitRev2_##tag, (const void* src, void* dst, int len, const i32* table), \
      bit_reverse(by_lookup, static_cast<const T*>(src), static_cast<T*>(dst), len, table))

#define VEKS_BIT_REVERSALS(X)                     \
    VEKS_BIT_REVERSAL(X, 4, Opaque<4>, false)     \
    VEKS_BIT_REVERSAL(X, 8, Opaque<8>, false)     \
    VEKS_BIT_REVERSAL(X, 16, Opaque<16>, false)   \
    VEKS_BIT_REVERSAL(X, S, float, has_hzb2(v))   \
    VEKS_BIT_REVERSAL(X, C, Vek32fc, has_hzb2(v)) \
    VEKS_BIT_REVERSAL(X, D, double, has_hzb2(v))  \
    VEKS_BIT_REVERSAL(X, Z, Vek64fc, has_hzb2(v))

VEKS_BIT_REVERSALS(VEKS_DECLARE_RETURNING)
// clang-format on

namespace veks {

// An element of which only the size is known.
template <int size>
struct Opaque {
    u8 bytes[size];
};

constexpr int reverse_bits(int index, int bits) {
    int reversed = 0;
    for (; bits > 0; --bits, index >>= 1) reversed = reversed << 1 | (index & 1);
    return reversed;
}

// TabBitRev lists the values of an index's middle bits, each times 4: the pairs that change places, a 0, those that
// are their own reverse, a 0.
Owned<i32[]> veks_createTabBitRev(int order);

// TabBitRevNorm holds, for each group of four places, twice the index of the element that belongs in the first.
Owned<i32[]> veks_createTabBitRevNorm(int order);

// The element that belongs at place 4 * group + i.
[[gnu::always_inline]] inline int reversed_index(const i32* norm_table, int len, int group, int i) {
    return (norm_table[group] >> 1) + ((i & 1) * 2 + (i >> 1)) * (len >> 2);
}

// With a TabBitRev. The destination is the source, or does not overlap it.
template <class T>
void bit_reverse(const T* src, T* dst, int len, const i32* table) {
    const auto exchange = [=](int a, int b) {
        const T at_a = src[a];
        dst[a] = src[b];
        dst[b] = at_a;
    };
    if (len < 4) {
        exchange(0, 0);
        return exchange(len - 1, len - 1);
    }
    // The top and bottom bits change places too, so each entry stands for four exchanges.
    const int half = len / 2;
    const auto exchange_middles = [=](int a, int b) {
        exchange(a, b);
        exchange(a + 1, half + b);
        if (a != b) exchange(half + a, b + 1);
        exchange(half + a + 1, half + b + 1);
    };
    for (; *table != 0; table += 2) exchange_middles(table[0] / 2, table[1] / 2);
    do {
        exchange_middles(*table / 2, *table / 2);
    } while (*++table != 0);
}

// The same with a TabBitRevNorm, for 8 elements or more. Seen as four rows, the array is made of tiles of 4 by 4; each
// changes places with its partner, and is transposed with its middle rows and columns exchanged.
template <class T>
void bit_reverse_by_lookup(const T* src, T* dst, int len, const i32* norm_table) {
    constexpr i32 pairs_of_eight[] = {0, 4, 0};
    if (len == 8) return bit_reverse(src, dst, len, pairs_of_eight);
    const int row_len = len / 4;
    for (int tile = 0; tile < row_len; tile += 4) {
        const int partner = norm_table[tile / 4] / 2;
        if (partner < tile) continue;
        T here[4][4], there[4][4];
        for (int row = 0; row < 4; ++row) {
            ownsCopy_8u(src + row * row_len + tile, here[row], sizeof here[row]);
            ownsCopy_8u(src + row * row_len + partner, there[row], sizeof there[row]);
        }
#pragma GCC unroll 16
        for (int cell = 0; cell < 16; ++cell) {
            const int row = cell / 4, column = cell % 4;
            dst[row * row_len + tile + column] = there[reverse_bits(column, 2)][reverse_bits(row, 2)];
            dst[row * row_len + partner + column] = here[reverse_bits(column, 2)][reverse_bits(row, 2)];
        }
    }
}

// The same for a long array, which either method would cross at random, touching a line of the cache or a page for
// each element or two. Seen as 2^edge rows of 2^edge elements for each value of the middle bits, the array is made of
// blocks; each is read row by row, with its partner, and written row by row to the partner's place, so that each line
// that is read or written is used whole. Both blocks fit the first-level cache.
template <class T>
void bit_reverse_by_blocks(const T* src, T* dst, int len) {
    constexpr int edge_bits = sizeof(T) >= 16 ? 4 : 5, edge = 1 << edge_bits;
    const int middle_bits = std::countr_zero(static_cast<u32>(len)) - 2 * edge_bits;
    const int row_shift = middle_bits + edge_bits;
    std::array<int, edge> reversed{};
    for (int i = 0; i < edge; ++i) reversed[i] = reverse_bits(i, edge_bits);
    T here[edge][edge], there[edge][edge];
    const auto gather = [&](T(&block)[edge][edge], int middle) {
        for (int row = 0; row < edge; ++row)
            ownsCopy_8u(src + (row << row_shift) + (middle << edge_bits), block[row], sizeof block[row]);
    };
    const auto scatter = [&](const T(&block)[edge][edge], int middle) {
        for (int column = 0; column < edge; ++column) {
            T* const row = dst + (reversed[column] << row_shift) + (middle << edge_bits);
            for (int i = 0; i < edge; ++i) row[reversed[i]] = block[i][column];
        }
    };
    for (int middle = 0; middle < 1 << middle_bits; ++middle) {
        const int partner = reverse_bits(middle, middle_bits);
        if (partner < middle) continue;
        gather(here, middle);
        if (partner != middle) gather(there, partner);
        scatter(here, partner);
        if (partner != middle) scatter(there, middle);
    }
}

// From this many bytes on, the array goes block by block.
constexpr i64 shortest_blocked_reversal = i64{1} << 18;

template <class T>
void bit_reverse(bool by_lookup, const T* src, T* dst, int len, const i32* table) {
    if (i64{len} * i64{sizeof(T)} >= shortest_blocked_reversal) return bit_reverse_by_blocks(src, dst, len);
    by_lookup ? bit_reverse_by_lookup(src, dst, len, table) : bit_reverse(src, dst, len, table);
}

}  // namespace veks
