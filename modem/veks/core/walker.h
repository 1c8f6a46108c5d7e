// The one loop of all element-wise kernels: a head of single elements brings the destination to a register boundary,
// whole blocks go through a lane operation, and a tail finishes. Head and tail use the scalar rule, which gives the
// same values, so no result depends on length or alignment.
//
// m6 and a6 work on integers 8 bytes at a time: the same lane operations, on the low half of the register.
#pragma once

#include <algorithm>

#include "modem/veks/core/packed.h"

namespace veks {

// A vector, or with a step of 0 a constant.
template <class T>
struct Operand {
    const T* data;
    int step = 1;

    [[gnu::always_inline]] const T* at(int index) const { return data + std::ptrdiff_t{index} * step; }
};

template <class T>
Operand(const T*) -> Operand<T>;

// A register's worth of one value.
template <class T>
class Constant {
public:
    explicit Constant(T value) { std::fill_n(copies_, sizeof(Register) / sizeof(T), value); }
    Operand<T> operand() const { return {copies_, 0}; }

private:
    T copies_[sizeof(Register) / sizeof(T)];
};

// dst[i] = rule(a[i], b[i]) for i in [from, to).
template <class A, class B, class D>
[[gnu::noinline]] void walk_singly(Operand<A> a, Operand<B> b, D* dst, int from, int to, const auto& rule) {
    for (int i = from; i < to; ++i) store(dst + i, rule(load(a.at(i)), load(b.at(i))));
}

// An output of this size would only flush the cache, so it is streamed past it.
constexpr i64 streaming_threshold_bytes = 512 * 1024;
constexpr int prefetch_distance_bytes = 64;

// The same through `lanes`, in blocks of `block` elements; outputs of more than `streaming_bytes` are streamed.
template <int register_bytes, i64 streaming_bytes = streaming_threshold_bytes, class A, class B, class D>
[[gnu::noinline]] void walk(int block, Operand<A> a, Operand<B> b, D* dst, int len, const auto& rule, auto lanes) {
    constexpr int step = register_bytes / std::max({sizeof(A), sizeof(B), sizeof(D)});
    constexpr int size = sizeof(D);
    constexpr int stored = step * size;
    if (len < block + step - 1) return walk_singly(a, b, dst, 0, len, rule);

    const int excess = misalignment(dst, stored);
    const bool can_align = excess % size == 0;
    const int head = can_align ? (stored - excess) % stored / size : 0;
    const int tail = len - (len - head) % block;
    if (head > 0) walk_singly(a, b, dst, 0, head, rule);

    const A* from_a = a.at(head);
    const B* from_b = b.at(head);
    const auto next_register = [&]() __attribute__((always_inline)) {
        const Register x = load_register<step * sizeof(A)>(from_a);
        const Register y = load_register<step * sizeof(B)>(from_b);
        from_a += step * a.step;
        from_b += step * b.step;
        return as<Register>(lanes(x, y));
    };
    if (stored == sizeof(Register) && can_align && i64{len} * size > streaming_bytes) {
        for (D* to = dst + head; to != dst + tail; to += step) {
            __builtin_prefetch(from_a + prefetch_distance_bytes / sizeof(A));
            __builtin_prefetch(from_b + prefetch_distance_bytes / sizeof(B));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), next_register());
        }
        _mm_sfence();
    } else {
#pragma GCC unroll 2
        for (D* to = dst + head; to != dst + tail; to += step) store_register<stored>(to, next_register());
    }
    if (tail < len) walk_singly(a, b, dst, tail, len, rule);
}

// The forms with one operand.
template <class S, class D>
void map_singly(const S* src, D* dst, int len, const auto& rule) {
    walk_singly(Operand{src}, Operand{src}, dst, 0, len, [&](S x, S) { return rule(x); });
}

template <int register_bytes, class S, class D>
void map(int block, const S* src, D* dst, int len, const auto& rule, auto lanes) {
    walk<register_bytes>(
        block, Operand{src}, Operand{src}, dst, len, [&](S x, S) { return rule(x); },
        [=](Register x, Register) { return lanes(x); });
}

}  // namespace veks
