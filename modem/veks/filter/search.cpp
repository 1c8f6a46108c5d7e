// Extremes, and the nearest entry of a table. The variants agree but for which of +0 and -0 is the extreme, and for
// NaNs. `pick` is `larger` or `smaller`.
#include <functional>

#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/reduction.h"
#include "modem/veks/filter/statistics.h"

namespace veks {
namespace {

template <class Pick>
constexpr bool beats(Pick, auto a, auto b) {
    return Pick{}(0, 1) == 1 ? a > b : a < b;
}

// The index of the first element whose key no other beats.
template <class T, class Key = std::identity>
int first_best(auto pick, const T* src, int len, const Key& key = {}) {
    int best = 0;
    auto best_key = key(load(src));
    for (int i = 1; i < len; ++i) {
        const auto candidate = key(load(src + i));
        if (beats(pick, candidate, best_key)) best = i, best_key = candidate;
    }
    return best;
}

// Orders floats by their bit patterns: -0 below +0, and the NaNs beyond the infinities.
template <class T>
Bits<T> total_order(T x) {
    const auto bits = std::bit_cast<Bits<T>>(x);
    return std::signbit(x) ? ~bits : bits | std::bit_cast<Bits<T>>(-T{0});
}

float packed_extreme(auto pick, const float* src, int len) {
    Reduction best(len, terms_of<float>(src), pick);
    std::fill_n(best.lane, 4, load(src));
    if (misalignment(src, sizeof(float)) == 0) {
        best.take_singly(before_boundary(src));
        if (misalignment(src + best.taken(), 32) != 0) best.take_if_left(4);
        for (int i = 4; i < 16; ++i) best.lane[i] = best.lane[i % 4];
        best.take_groups(16);
        best.halve(16, 4);
    }
    best.take_groups(4);
    best.halve(4);
    best.take_singly(len);
    return best.lane[0];
}

double packed_extreme(auto pick, const double* src, int len) {
    Reduction best(len, terms_of<double>(src), pick);
    std::fill_n(best.lane, 8, load(src));
    if (misalignment(src, 16) >= 8) best.take(1);
    best.take_groups(8);
    best.merge_neighbours(2);
    best.take_groups(2);
    best.take_if_left(1);
    return best.halve(2);
}

template <class T>
T extreme_value(Variant v, auto pick, const T* src, int len) {
    if constexpr (std::floating_point<T>) {
        if (has_packed<T>(v)) return packed_extreme(pick, src, len);
        if (v != Variant::px) return load(src + first_best(pick, src, len, total_order<T>));
    }
    T best = load(src);
    for (int i = 1; i < len; ++i) best = pick(load(src + i), best);
    return best;
}

// The extreme of a run as two registers find it, after `head` single elements.
template <class T>
T extreme_of_run(auto pick, const T* src, int len, int head = 0) {
    constexpr int lanes = 2 * 16 / sizeof(T);
    Reduction best(len, terms_of<T>(src), pick);
    std::fill_n(best.lane, lanes, load(src));
    best.take_singly(head);
    best.take_groups(lanes);
    best.halve(lanes);
    best.take_singly(len);
    return best.lane[0];
}

// The packed variants find the value first and then look for its bit pattern: so the zero that the lanes chose is the
// one whose index is given.
template <class T>
int index_of_pattern(const T* src, T value) {
    int i = 0;
    while (std::bit_cast<Bits<T>>(load(src + i)) != std::bit_cast<Bits<T>>(value)) ++i;
    return i;
}

int packed_index(auto pick, const float* src, int len) {
    constexpr int least_len = 34, group = 8, block = 2048;
    const int head = before_boundary(src);
    if (len < least_len || head >= len) return first_best(pick, src, len);
    int best = first_best(pick, src, head);
    const int tail = len - (len - head) % group;
    for (int start = head, count = 0; start < tail; start += count) {
        count = std::min(block, tail - start);
        const float value = extreme_of_run(pick, src + start, count);
        if (beats(pick, value, load(src + best))) best = start + index_of_pattern(src + start, value);
    }
    for (int i = tail; i < len; ++i) {
        if (beats(pick, load(src + i), load(src + best))) best = i;
    }
    return best;
}

int packed_index(auto pick, const double* src, int len) {
    constexpr int least_len = 32;
    if (len < least_len || before_boundary(src) >= len) return first_best(pick, src, len);
    return index_of_pattern(src, extreme_of_run(pick, src, len, before_boundary(src)));
}

template <class T>
int extreme_index(Variant v, auto pick, const T* src, int len) {
    if constexpr (std::floating_point<T>) {
        if (has_packed<T>(v)) return packed_index(pick, src, len);
    }
    return first_best(pick, src, len);
}

template <class T>
Status extreme(Variant v, auto pick, const T* src, int len, T* value, int* index) {
    VEKS_TRY(check(len, src, value));
    if (index) *index = extreme_index(v, pick, src, len);
    *value = index ? load(src + *index) : extreme_value(v, pick, src, len);
    return Status::ok;
}

int nearest_index(u16 value, const u16* table, int table_len) {
    if (value <= table[0]) return 0;
    if (value >= table[table_len - 1]) return table_len - 1;
    const auto above = static_cast<int>(std::upper_bound(table + 1, table + table_len - 1, value) - table);
    return table[above] - value >= value - table[above - 1] ? above - 1 : above;
}

Status find_nearest(const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len) {
    VEKS_TRY(check(std::min(len, table_len), src, entries, indices, table));
    for (int i = 0; i < len; ++i) {
        indices[i] = nearest_index(src[i], table, table_len);
        entries[i] = table[indices[i]];
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_SEARCHES(VEKS_DEFINE)
