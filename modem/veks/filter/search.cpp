// Extremes, and the nearest entry of a table. The variants agree but for which of +0 and -0 is the extreme, and for
// NaNs, where each follows the comparison that its unit makes. `pick` is `larger` or `smaller`.
#include <functional>

#include "modem/veks/core/packed.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/reduction.h"
#include "modem/veks/filter/statistics.h"

namespace veks {
namespace {

template <class Pick>
constexpr bool beats(Pick, auto a, auto b) {
    return Pick{}(0, 1) == 1 ? a > b : a < b;
}

// The complement of `beats` but for NaNs, which neither beat nor yield.
template <class Pick>
constexpr bool yields(Pick, auto a, auto b) {
    return Pick{}(0, 1) == 1 ? a <= b : a >= b;
}

// What an Indx form finds. On NaN input the index need not be that of the value.
template <class T>
struct Found {
    T value;
    int index = 0;
};

// How a later element comes in against the running value, by the comparison that each variant makes.
enum class Admission {
    ordered,    // both when it beats the value: a NaN never comes in, and once it is the value nothing does
    unordered,  // both unless it yields to the value: a NaN always comes in, and once it is the value all else does
    split,      // the value by the lanes' rule, which is `ordered`, and the index by `unordered`
};

template <class T>
constexpr Admission admission(Variant v) {
    if (v < Variant::a6) return Admission::ordered;
    return std::same_as<T, double> && v == Variant::a6 ? Admission::unordered : Admission::split;
}

template <Admission how, class T>
void admit(auto pick, Found<T>& found, T x, int index) {
    const bool beaten = beats(pick, x, found.value), not_yielded = !yields(pick, x, found.value);
    if (how == Admission::ordered ? beaten : not_yielded) found.index = index;
    if (how == Admission::unordered ? not_yielded : beaten) found.value = x;
}

// The elements [from, to) one by one, with the comparison chosen once.
template <class T>
void admit_singly(Admission how, auto pick, Found<T>& found, const T* src, int from, int to) {
    const auto each = [&]<Admission constant>() {
        Found<T> running = found;  // apart from the source, which it might alias
        for (int i = from; i < to; ++i) admit<constant>(pick, running, load(src + i), i);
        found = running;
    };
    if (how == Admission::ordered) return each.template operator()<Admission::ordered>();
    if (how == Admission::unordered) return each.template operator()<Admission::unordered>();
    each.template operator()<Admission::split>();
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

// Four registers of two lanes, met as (A, B) and (C, D) and then those two. The lanes' maximum and minimum keep their
// second operand on a tie or a NaN, as `pick` does.
double packed_extreme(auto pick, const double* src, int len) {
    constexpr bool is_max = std::same_as<decltype(pick), std::remove_const_t<decltype(larger)>>;
    const auto fold = [](F64x2 a, F64x2 b) { return is_max ? _mm_max_pd(a, b) : _mm_min_pd(a, b); };
    const auto pair_at = [=](int i) { return as<F64x2>(load_register(src + i)); };
    const double first = load(src);
    F64x2 best[4] = {{first, first}, {first, first}, {first, first}, {first, first}};
    int i = misalignment(src, 16) >= 8 ? 1 : 0;
    if (i == 1) best[0][0] = pick(best[0][0], first);
    for (; i + 8 <= len; i += 8) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) best[k] = fold(best[k], pair_at(i + 2 * k));
    }
    F64x2 all = fold(fold(best[0], best[1]), fold(best[2], best[3]));
    for (; i + 2 <= len; i += 2) all = fold(all, pair_at(i));
    if (i < len) all[0] = pick(all[0], load(src + i));
    return pick(all[0], all[1]);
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

// The extreme of a run as two registers find it, after `head` single elements. `pick` works on whole registers as it
// does on elements.
template <class T>
T extreme_of_run(auto pick, const T* src, int len, int head = 0) {
    using Lanes [[gnu::vector_size(sizeof(Register))]] = T;
    constexpr int width = sizeof(Lanes) / sizeof(T);
    Reduction best(len, terms_of<T>(src), pick);
    std::fill_n(best.lane, 2 * width, load(src));
    best.take_singly(head);
    Lanes low, high;
    __builtin_memcpy(&low, best.lane, sizeof low);
    __builtin_memcpy(&high, best.lane + width, sizeof high);
    const T* next = src + best.taken();
    for (std::ptrdiff_t groups = best.left() / (2 * width); groups > 0; --groups, next += 2 * width) {
        low = pick(low, as<Lanes>(load_register(next)));
        high = pick(high, as<Lanes>(load_register(next + width)));
    }
    __builtin_memcpy(best.lane, &low, sizeof low);
    __builtin_memcpy(best.lane + width, &high, sizeof high);
    best.skip(next - src - best.taken());
    best.halve(2 * width);
    best.take_singly(len);
    return best.lane[0];
}

// The packed variants find the value first and then look for its bit pattern: so the zero that the lanes chose is the
// one whose index is given.
template <class T>
int index_of_pattern(const T* src, T value) {
    const auto pattern = [](T x) {
        if constexpr (std::floating_point<T>) {
            return std::bit_cast<Bits<T>>(x);
        } else {
            return x;
        }
    };
    int i = 0;
    while (pattern(load(src + i)) != pattern(value)) ++i;
    return i;
}

template <class Pick>
constexpr bool is_max = std::same_as<Pick, std::remove_const_t<decltype(larger)>>;

// The kernels of the search in blocks, where the variant has them.
template <class T, class Pick>
struct IndexKernels {
    PerVariant<T (*)(const T*, int)> block_extreme;
    PerVariant<int (*)(const T*, T)> index;
    PerVariant<T (*)(const T*, int, int*)> search;
};

// a6's block kernels and w7's go by different names.
template <class F>
constexpr PerVariant<F> joined(const PerVariant<F>& of_a6, const PerVariant<F>& of_w7) {
    return {nullptr, nullptr, of_a6.a6, of_w7.w7};
}

template <class T, class Pick>
constexpr IndexKernels<T, Pick> index_kernels() {
    if constexpr (std::same_as<T, float>) {
        if constexpr (is_max<Pick>) {
            return {joined(kernels::ownsMaxPrefetch_32f_A6, kernels::ownsMaxFind_32f_W7), kernels::ownsIndx_32f,
                    kernels::ownsMaxIndx_32f};
        } else {
            return {joined(kernels::ownsMinPrefetch_32f_A6, kernels::ownsMinFind_32f_W7), kernels::ownsIndx_32f,
                    kernels::ownsMinIndx_32f};
        }
    } else if constexpr (is_max<Pick>) {
        return {joined(kernels::ownsMaxPrefetch_16s_A6, kernels::ownsMaxFind_16s_W7), kernels::ownsIndx_16s,
                kernels::ownsMaxIndx_16s};
    } else {
        return {joined(kernels::ownsMinPrefetch_16s_A6, kernels::ownsMinFind_16s_W7), kernels::ownsIndx_16s,
                kernels::ownsMinIndx_16s};
    }
}

// How the search in blocks goes, by type: from what length, in groups and blocks of how many elements.
template <class T>
struct IndexBlocking {
    int least_len, group, block;
};

template <class T>
constexpr IndexBlocking<T> index_blocking =
    std::same_as<T, float> ? IndexBlocking<T>{34, 8, 2048} : IndexBlocking<T>{32, 16, 4096};

// A block's extreme comes in whole, as a NaN would singly, and the index is that of its first bit pattern.
template <class T, class Pick>
Found<T> search_in_blocks(Variant v, Pick pick, const T* src, int len) {
    constexpr IndexBlocking<T> blocking = index_blocking<T>;
    constexpr IndexKernels<T, Pick> named = index_kernels<T, Pick>();
    const Admission how = admission<T>(v);
    Found<T> found{load(src)};
    const int head = std::min(len, before_boundary(src));
    admit_singly(how, pick, found, src, 1, head);
    const int tail = len - (len - head) % blocking.group;
    for (int start = head, count = 0; start < tail; start += count) {
        count = std::min(blocking.block, tail - start);
        const T value = named.block_extreme[v](src + start, count);
        if (!yields(pick, value, found.value)) found = {value, start + named.index[v](src + start, value)};
    }
    admit_singly(how, pick, found, src, tail, len);
    return found;
}

// w7's doubles: the extreme of the whole vector first, then its first bit pattern.
Found<double> search_whole(auto pick, const double* src, int len) {
    const double value = extreme_of_run(pick, src, len, before_boundary(src));
    return {value, index_of_pattern(src, value)};
}

template <class T>
T long_index(Variant v, auto pick, const T* src, int len, int* index) {
    Found<T> found;
    if constexpr (std::same_as<T, double>) {
        found = search_whole(pick, src, len);
    } else {
        found = search_in_blocks(v, pick, src, len);
    }
    *index = found.index;
    return found.value;
}

// The search kernel of the variant, where it has one and the vector is long enough for it.
template <class T, class Pick>
auto search_kernel(Variant v, const T* src, int len) {
    using Search = T (*)(const T*, int, int*);
    if constexpr (std::same_as<T, double>) {
        constexpr int least_len = 32;
        const auto& search = is_max<Pick> ? kernels::ownsMaxIndx_64f_W7 : kernels::ownsMinIndx_64f_W7;
        return len >= least_len && misalignment(src, sizeof(double)) == 0 ? search[v] : Search{};
    } else {
        return len >= index_blocking<T>.least_len ? index_kernels<T, Pick>().search[v] : Search{};
    }
}

template <class T>
Found<T> extreme_index(Variant v, auto pick, const T* src, int len) {
    if (const auto search = search_kernel<T, decltype(pick)>(v, src, len)) {
        Found<T> found{};
        found.value = search(src, len, &found.index);
        return found;
    }
    if constexpr (std::floating_point<T>) {
        Found<T> found{load(src)};
        admit_singly(admission<T>(v), pick, found, src, 1, len);
        return found;
    }
    const int index = first_best(pick, src, len);
    return {load(src + index), index};
}

template <class T>
void write_extreme(Variant v, auto pick, const T* src, int len, T* value) {
    *value = extreme_value(v, pick, src, len);
}

template <class T, class Pick>
constexpr auto extreme_kernels() {
    if constexpr (std::same_as<T, i16>) {
        return is_max<Pick> ? kernels::ownveksMax_16s : kernels::ownveksMin_16s;
    } else if constexpr (std::same_as<T, float>) {
        return is_max<Pick> ? kernels::ownveksMax_32f : kernels::ownveksMin_32f;
    } else {
        return is_max<Pick> ? kernels::ownveksMax_64f : kernels::ownveksMin_64f;
    }
}

// The body of the plain Max and Min kernels. m6 has one kernel for both of the 16-bit forms.
template <class T>
void extreme_by_kernel(Variant v, auto pick, const T* src, int len, T* value) {
    if constexpr (std::same_as<T, i16>) {
        if (v == Variant::m6) return kernels::ownveksMaxMin_16s[v](src, len, value, is_max<decltype(pick)>);
    }
    write_extreme(v, pick, src, len, value);
}

template <class T>
Status extreme(Variant v, auto pick, const T* src, int len, T* value, int* index) {
    VEKS_TRY(check(len, src, value));
    if (!index) {
        const auto body = [=](const T* from, int count, T* to) { write_extreme(v, pick, from, count, to); };
        run_kernel(extreme_kernels<T, decltype(pick)>(), v, body, src, len, value);
        return Status::ok;
    }
    const Found<T> found = extreme_index(v, pick, src, len);
    *value = found.value;
    *index = found.index;
    return Status::ok;
}

// By halving the span that holds the value: in order, the entries on either side of it; out of order, the entries that
// the same steps reach.
int nearest_index(u16 value, const u16* table, int table_len) {
    if (value <= table[0]) return 0;
    if (value >= table[table_len - 1]) return table_len - 1;
    int below = 0;
    for (int span = table_len - 1; span > 1;) {
        const int half = span / 2;
        if (value < table[below + half]) {
            span = half;
        } else {
            below += half;
            span -= half;
        }
    }
    return table[below + 1] - value >= value - table[below] ? below : below + 1;
}

void nearest_entries(const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len) {
    for (int i = 0; i < len; ++i) {
        indices[i] = nearest_index(src[i], table, table_len);
        entries[i] = table[indices[i]];
    }
}

Status find_nearest(Variant v, const u16* src, u16* entries, int* indices, int len, const u16* table, int table_len) {
    VEKS_TRY(check(std::min(len, table_len), src, entries, indices, table));
    run_kernel(kernels::ownps_FindNearest_16u, v, nearest_entries, src, entries, indices, len, table, table_len);
    return Status::ok;
}

Status find_nearest_one(Variant v, u16 value, u16* entry, int* index, const u16* table, int table_len) {
    VEKS_TRY(check(table_len, entry, index, table));
    const auto body = [](u16 x, u16* to, int* at, const u16* in, int count) {
        nearest_entries(&x, to, at, 1, in, count);
    };
    run_kernel(kernels::ownps_FindNearestOne_16u, v, body, value, entry, index, table, table_len);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_EXTREME_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_SEARCH_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_SEARCHES(VEKS_DEFINE)
