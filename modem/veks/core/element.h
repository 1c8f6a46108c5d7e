// Elements, real and complex, treated alike: their parts, their arithmetic, and access to them at any byte address.
#pragma once

#include <bit>
#include <concepts>
#include <limits>

#include "modem/veks/types.h"

// What a division by zero and the root of a negative number give.
inline constexpr float vekConstantOfINF_32f = std::bit_cast<float>(u32{0x7F800000});
inline constexpr float vekConstantOfNAN_32f = std::bit_cast<float>(u32{0xFFC00000});
inline constexpr double vekConstantOfINF_64f = std::bit_cast<double>(u64{0x7FF0000000000000});
inline constexpr double vekConstantOfNAN_64f = std::bit_cast<double>(u64{0xFFF8000000000000});

namespace veks {

// The x87 unit's format, with its 64-bit significand.
using Extended = long double;

template <class T>
using Complex = VekComplex<T>;

template <class T>
concept ComplexElement = requires(T z) {
    z.re, z.im;
};

template <class T>
struct ElementTraits {
    using Part = T;
    template <class Other>
    using With = Other;
};

template <class T>
struct ElementTraits<Complex<T>> {
    using Part = T;
    template <class Other>
    using With = Complex<Other>;
};

template <class T>
using Part = typename ElementTraits<T>::Part;

// T with its parts replaced by another type.
template <class T, class OtherPart>
using WithParts = typename ElementTraits<T>::template With<OtherPart>;

template <class T>
constexpr int part_count = ComplexElement<T> ? 2 : 1;

template <class T>
constexpr T lowest = std::numeric_limits<T>::lowest();
template <class T>
constexpr T highest = std::numeric_limits<T>::max();

template <class T>
constexpr auto map_parts(T x, auto function) {
    if constexpr (ComplexElement<T>) {
        return Complex<decltype(function(x.re))>{function(x.re), function(x.im)};
    } else {
        return function(x);
    }
}

template <class To>
constexpr auto parts_as(auto x) {
    return map_parts(x, [](auto part) { return static_cast<To>(part); });
}

template <class T>
constexpr Complex<T> operator+(Complex<T> a, Complex<T> b) {
    return {a.re + b.re, a.im + b.im};
}

template <class T>
constexpr Complex<T> operator-(Complex<T> a, Complex<T> b) {
    return {a.re - b.re, a.im - b.im};
}

template <class T>
constexpr Complex<T> operator*(Complex<T> a, Complex<T> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

template <class T>
constexpr Complex<T> operator*(std::type_identity_t<T> a, Complex<T> b) {
    return {a * b.re, a * b.im};
}

template <class T>
constexpr Complex<T> conjugate(Complex<T> z) {
    return {z.re, -z.im};
}

template <class T>
[[gnu::always_inline]] inline T load(const T* from) {
    T value;
    __builtin_memcpy(&value, from, sizeof value);
    return value;
}

template <class T>
[[gnu::always_inline]] inline void store(T* to, std::type_identity_t<T> value) {
    __builtin_memcpy(to, &value, sizeof value);
}

// How far an address lies past a boundary.
inline int misalignment(const void* address, int boundary) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(address) % boundary);
}

constexpr i64 round_up(i64 value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

inline u8* align_up(u8* address, int boundary) {
    return address + (boundary - misalignment(address, boundary)) % boundary;
}

// Keeps a value in the x87 unit. The compiler would move a float operation to the HZB unit, whose modes differ.
[[gnu::always_inline]] inline Extended extended(Extended x) {
    asm("" : "+t"(x));
    return x;
}

template <std::floating_point T>
using Bits = std::conditional_t<sizeof(T) == sizeof(u32), u32, u64>;

template <std::floating_point T>
constexpr T default_nan = static_cast<T>(vekConstantOfNAN_64f);

// A signalling NaN as it comes back from a trip through the x87 registers.
template <std::floating_point T>
T quieted(T x) {
    constexpr Bits<T> quiet_bit = Bits<T>{1} << (std::numeric_limits<T>::digits - 2);
    return x == x ? x : std::bit_cast<T>(std::bit_cast<Bits<T>>(x) | quiet_bit);
}

}  // namespace veks
