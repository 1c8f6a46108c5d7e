// 256-bit integer lanes, for the few kernels that gain from them, on processors that have them (AVX2).
//
// Such a kernel is written once over its register type, Register or WideRegister, with the moves below, which are
// overloaded on it, and runs through run_widest(). The wide moves are compiled for one entry alone, into which the
// whole kernel is inlined: no wide register crosses a call, and the rest of the library runs on any processor with
// SSE2. The 32-bit build keeps to 128-bit lanes.
//
// The halves of a wide register pack and unpack apart, so one packed from two registers of 32-bit lanes holds its
// 64-bit quarters in the order 0, 2, 1, 3. A kernel loads its samples in that order too (in_pack_order) and unpacks
// them back to the order of memory; its sums wrap, so the order in which the products meet does not change them.
#pragma once

#include <immintrin.h>

#include "modem/veks/core/lane_width.h"
#include "modem/veks/core/packed.h"

namespace veks {

using WideRegister [[gnu::vector_size(32)]] = long long;
using I32x8 [[gnu::vector_size(32)]] = i32;

template <class R>
using Int32Lanes = std::conditional_t<sizeof(R) == sizeof(WideRegister), I32x8, I32x4>;

// The tag by which a kernel learns its register type.
template <class R>
struct Lanes {
    using Reg = R;
};

// A register's worth at any address.
template <class R>
[[gnu::always_inline]] inline R load_lanes(const void* from) {
    return load(static_cast<const R*>(from));
}

template <class R>
[[gnu::always_inline]] inline void store_lanes(void* to, R x) {
    store(static_cast<R*>(to), x);
}

// A 128-bit register in each half.
template <class R>
[[gnu::always_inline]] inline R repeated(Register x) {
    if constexpr (sizeof(R) == sizeof(Register))
        return x;
    else
        return __builtin_shufflevector(x, x, 0, 1, 0, 1);
}

// The two halves of a register added, which wraps; a 128-bit register as it is.
[[gnu::always_inline]] inline I32x4 halves_added(I32x4 x) { return x; }

// The 32-bit elements 0, 2, 4 ... of two registers; of wide ones in the order that a pack gives.
[[gnu::always_inline]] inline Register even_elements(Register low, Register high) {
    return as<Register>(__builtin_shufflevector(as<I32x4>(low), as<I32x4>(high), 0, 2, 4, 6));
}

[[gnu::always_inline]] inline Register in_pack_order(Register x) { return x; }

// Each element of the low or high half of a register twice over, in the order of memory.
template <class Element>
[[gnu::always_inline]] inline Register twice_low(Register x) {
    return sizeof(Element) == 4 ? _mm_unpacklo_epi32(x, x) : _mm_unpacklo_epi16(x, x);
}

template <class Element>
[[gnu::always_inline]] inline Register twice_high(Register x) {
    return sizeof(Element) == 4 ? _mm_unpackhi_epi32(x, x) : _mm_unpackhi_epi16(x, x);
}

#pragma GCC push_options
#pragma GCC target("avx2")

inline I32x8 multiply_add(WideRegister a, WideRegister b) { return as<I32x8>(_mm256_madd_epi16(a, b)); }
inline WideRegister pack(I32x8 low, I32x8 high) {
    return _mm256_packs_epi32(as<WideRegister>(low), as<WideRegister>(high));
}
inline WideRegister swap_parts(WideRegister z) {
    constexpr int order = _MM_SHUFFLE(2, 3, 0, 1);
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(z, order), order);
}
inline WideRegister even_elements(WideRegister low, WideRegister high) {
    constexpr int evens = _MM_SHUFFLE(2, 0, 2, 0);
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), evens));
}
// The halves of a register. The upper one is extracted: a general shuffle across the halves costs some processors
// several times as much.
inline I32x4 low_half(I32x8 x) { return as<I32x4>(_mm256_castsi256_si128(as<WideRegister>(x))); }
inline I32x4 high_half(I32x8 x) { return as<I32x4>(_mm256_extracti128_si256(as<WideRegister>(x), 1)); }
inline I32x4 halves_added(I32x8 x) { return low_half(x) + high_half(x); }
inline i32 sum_of_lanes(I32x8 x) { return sum_of_lanes(halves_added(x)); }
inline WideRegister in_pack_order(WideRegister x) { return _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 1, 2, 0)); }

// Of a register in pack order.
template <class Element>
inline WideRegister twice_low(WideRegister x) {
    return sizeof(Element) == 4 ? _mm256_unpacklo_epi32(x, x) : _mm256_unpacklo_epi16(x, x);
}

template <class Element>
inline WideRegister twice_high(WideRegister x) {
    return sizeof(Element) == 4 ? _mm256_unpackhi_epi32(x, x) : _mm256_unpackhi_epi16(x, x);
}

template <class Kernel>
[[gnu::target("avx2"), gnu::flatten]] auto run_wide(const Kernel& kernel) {
    return kernel(Lanes<WideRegister>{});
}

#pragma GCC pop_options

// kernel(lanes) with the widest lanes in use.
template <class Kernel>
[[gnu::always_inline]] inline auto run_widest(const Kernel& kernel) {
    if constexpr (wide_lanes_built) {
        if (wide_lanes) return run_wide(kernel);
    }
    return kernel(Lanes<Register>{});
}

}  // namespace veks
