// The permutation that moves element j of 2^order to the place that is j with its bits reversed, and its tables.
#pragma once

#include <utility>

#include "modem/veks/core/memory.h"

namespace veks {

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

// The same with a TabBitRevNorm.
void bit_reverse_by_lookup(const Vek32fc* src, Vek32fc* dst, int len, const i32* norm_table);

}  // namespace veks
