// The two ways to hold a complex signal: interleaved, as one array of pairs, or split, as an array of real parts and
// one of imaginary parts. A Split behaves like a pointer to pairs, so that each transform is written once for both.
#pragma once

#include "modem/veks/transform/context.h"
#include "modem/veks/transform/quad.h"

namespace veks {

template <class T>
struct Split {
    using Value = Complex<std::remove_const_t<T>>;

    struct Element {
        T &re, &im;

        operator Value() const { return {re, im}; }
        void operator=(Value z) const { re = z.re, im = z.im; }
    };

    T *re, *im;

    Element operator[](std::ptrdiff_t i) const { return {re[i], im[i]}; }
    Split operator+(std::ptrdiff_t count) const { return {re + count, im + count}; }
    void operator+=(std::ptrdiff_t count) { *this = *this + count; }
    bool operator==(const Split&) const = default;
    operator Split<const T>() const requires(!std::is_const_v<T>) { return {re, im}; }
};

using InterleavedData = Vek32fc*;
using SplitData = Split<float>;

template <class Data>
constexpr bool is_split = std::same_as<Data, SplitData>;

// The same layout, read-only.
template <class Data>
using Source = std::conditional_t<is_split<Data>, Split<const float>, const Vek32fc*>;

// Instantiates a function template whose parameters are the direction and the layout.
#define VEKS_BOTH_LAYOUTS(function)                                  \
    VEKS_INSTANTIATE(function<Direction::forward, InterleavedData>); \
    VEKS_INSTANTIATE(function<Direction::inverse, InterleavedData>); \
    VEKS_INSTANTIATE(function<Direction::forward, SplitData>);       \
    VEKS_INSTANTIATE(function<Direction::inverse, SplitData>)
#define VEKS_INSTANTIATE(...) template decltype(__VA_ARGS__) __VA_ARGS__

// Split data are Quads as they stand.
[[gnu::always_inline]] inline Quad load_quad(Split<const float> from) {
    return {as<F32x4>(load_register(from.re)), as<F32x4>(load_register(from.im))};
}

[[gnu::always_inline]] inline void store_quad(SplitData to, Quad z) {
    store_register(to.re, as<Register>(z.re));
    store_register(to.im, as<Register>(z.im));
}

// Four consecutive values of a signal, in the signal's own layout.
[[gnu::always_inline]] inline Quad load_values(const Vek32fc* from) { return separated(load_quad(from)); }
[[gnu::always_inline]] inline Quad load_values(Split<const float> from) { return load_quad(from); }
[[gnu::always_inline]] inline void store_values(Vek32fc* to, Quad z) { store_quad(to, interleaved(z)); }
[[gnu::always_inline]] inline void store_values(SplitData to, Quad z) { store_quad(to, z); }

// Four values from anywhere.
[[gnu::always_inline]] inline Quad gather(const Vek32fc* a, const Vek32fc* b, const Vek32fc* c, const Vek32fc* d) {
    return separated({as<F32x4>(_mm_unpacklo_epi64(load_register<8>(a), load_register<8>(b))),
                      as<F32x4>(_mm_unpacklo_epi64(load_register<8>(c), load_register<8>(d)))});
}

template <class T>
[[gnu::always_inline]] inline Quad gather(Split<T> a, Split<T> b, Split<T> c, Split<T> d) {
    return {F32x4{*a.re, *b.re, *c.re, *d.re}, F32x4{*a.im, *b.im, *c.im, *d.im}};
}

inline void veks_rbMpy1_32f(float factor, SplitData data, std::ptrdiff_t count) {
    veks_rbMpy1_32f(factor, data.re, count);
    veks_rbMpy1_32f(factor, data.im, count);
}

}  // namespace veks
