// Aligned blocks, and the routines that move elements without looking at them.
#pragma once

#include <memory>

#include "modem/veks/core/element.h"
#include "modem/veks/core/named_kernels.h"

// clang-format off
#define VEKS_MALLOC(X, tag, T) X(T*, veksMalloc_##tag, (int len), static_cast<T*>(allocate_aligned(len, sizeof(T))))

#define VEKS_ALLOCATION(X)                                                                   \
    VEKS_MALLOC(X, 8u, u8)    VEKS_MALLOC(X, 8s, i8)     VEKS_MALLOC(X, 8sc, VekComplex<i8>) \
    VEKS_MALLOC(X, 16u, u16)  VEKS_MALLOC(X, 16s, i16)   VEKS_MALLOC(X, 16sc, Vek16sc)       \
    VEKS_MALLOC(X, 32u, u32)  VEKS_MALLOC(X, 32s, i32)   VEKS_MALLOC(X, 32sc, Vek32sc)       \
                              VEKS_MALLOC(X, 64s, i64)   VEKS_MALLOC(X, 64sc, Vek64sc)       \
                              VEKS_MALLOC(X, 32f, float) VEKS_MALLOC(X, 32fc, Vek32fc)       \
                              VEKS_MALLOC(X, 64f, double) VEKS_MALLOC(X, 64fc, Vek64fc)      \
    X(void, veksFree, (void* block), release_aligned(block))

// Fills run on kernels of the value's width, flips on kernels of their own in a6 and w7. a6 streams a fill past the
// cache from a few pages on, with a kernel of its own; it also has a routine that prefetches a range, which nothing here
// calls.
#define VEKS_SET_KERNEL(X, name, T)                                                                    \
    X(px, T*, name, (T val, T* dst, int len), fill_elements<streaming_threshold_bytes>(val, dst, len)) \
    X(only_A6, T*, name, (T val, T* dst, int len), fill_elements<0>(val, dst, len))

#define VEKS_FLIP_KERNEL(X, name, T)                                                                  \
    X(A6_W7, void, ownsFlip_##name, (const T* src, T* dst, int len), flip_elements(v, src, dst, len)) \
    X(A6_W7, void, ownsFlip_##name##_I, (T* src_dst, int len), flip_elements(v, src_dst, src_dst, len))

#define VEKS_MEMORY_KERNELS(X)                                                                                   \
    VEKS_SET_KERNEL(X, ownsSet_8u, u8) VEKS_SET_KERNEL(X, ownsSet_16u, u16) VEKS_SET_KERNEL(X, ownsSet_32s, i32) \
    VEKS_SET_KERNEL(X, ownsSet_64s, i64) VEKS_SET_KERNEL(X, ownsSet_64sc, Vek64sc)                               \
    VEKS_FLIP_KERNEL(X, 8u, u8) VEKS_FLIP_KERNEL(X, 32f, float)                                                  \
    X(A6_W7, void, ownsFlip_16u_I, (u16* src_dst, int len), flip_elements(v, src_dst, src_dst, len))             \
    X(only_A6, void, ownsPrefetcht0, (const void* addr, int len),                                                \
      prefetch_pages(static_cast<const u8*>(addr), len))

#define VEKS_SET(X, tag, T) X(veksSet_##tag, (T val, T* dst, int len), set(v, val, dst, len))

#define VEKS_COPY_ZERO_SET(X, tag, T)                                       \
    X(veksCopy_##tag, (const T* src, T* dst, int len), copy(src, dst, len)) \
    X(veksZero_##tag, (T* dst, int len), zero(dst, len))                    \
    VEKS_SET(X, tag, T)

#define VEKS_FLIP(X, tag, T, kernel, in_place_kernel)                                  \
    X(veksFlip_##tag, (const T* src, T* dst, int len), flip(v, src, dst, len, kernel)) \
    X(veksFlip_##tag##_I, (T* src_dst, int len), flip(v, src_dst, src_dst, len, in_place_kernel))

#define VEKS_MOVES(X)                                                        \
    VEKS_COPY_ZERO_SET(X, 8u, u8)                                            \
    VEKS_COPY_ZERO_SET(X, 16s, i16)                                          \
    VEKS_COPY_ZERO_SET(X, 16sc, Vek16sc)                                     \
    VEKS_COPY_ZERO_SET(X, 32f, float)                                        \
    VEKS_COPY_ZERO_SET(X, 32fc, Vek32fc)                                     \
    VEKS_COPY_ZERO_SET(X, 64f, double)                                       \
    VEKS_COPY_ZERO_SET(X, 64fc, Vek64fc)                                     \
    VEKS_SET(X, 32s, i32)                                                    \
    VEKS_SET(X, 32sc, Vek32sc)                                               \
    VEKS_SET(X, 64s, i64)                                                    \
    VEKS_SET(X, 64sc, Vek64sc)                                               \
    VEKS_FLIP(X, 8u, u8, kernels::ownsFlip_8u, kernels::ownsFlip_8u_I)       \
    VEKS_FLIP(X, 16u, u16, no_kernel, kernels::ownsFlip_16u_I)               \
    VEKS_FLIP(X, 32f, float, kernels::ownsFlip_32f, kernels::ownsFlip_32f_I) \
    VEKS_FLIP(X, 64f, double, no_kernel, no_kernel)

VEKS_ALLOCATION(VEKS_DECLARE_RETURNING)
VEKS_MEMORY_KERNELS(VEKS_DECLARE_KERNEL)
VEKS_MOVES(VEKS_DECLARE)
// clang-format on

namespace veks {

// A block on a 32-byte boundary. Null when count <= 0, when the size would not fit an int, or without memory.
void* allocate_aligned(i64 count, std::size_t element_size);
void release_aligned(void* block);

struct Release {
    template <class T>
    void operator()(T* block) const {
        std::destroy_at(block);
        release_aligned(block);
    }
};

// A record or an array (Owned<T[]>) in an aligned block. A constructor that fails half-way just returns.
template <class T>
using Owned = std::unique_ptr<T, Release>;

// Uninitialised.
template <class T>
Owned<T[]> allocate(i64 count) {
    return Owned<T[]>(static_cast<T*>(allocate_aligned(count, sizeof(T))));
}

template <class Record>
Owned<Record> create() {
    auto* const block = static_cast<Record*>(allocate_aligned(1, sizeof(Record)));
    return Owned<Record>(block ? std::construct_at(block) : nullptr);
}

constexpr Status check_allocated(const auto&... blocks) { return (... && blocks) ? Status::ok : Status::no_memory; }

// Sizes are worked out in 64 bits and reported in an int.
inline Status report_size(i64 bytes, int* size) {
    if (bytes > highest<int>) return Status::no_memory;
    *size = static_cast<int>(bytes);
    return Status::ok;
}

inline void ownsCopy_8u(const void* src, void* dst, std::size_t bytes) { __builtin_memmove(dst, src, bytes); }
inline void ownsZero_8u(void* dst, std::size_t bytes) { __builtin_memset(dst, 0, bytes); }

template <class T>
Status copy(const T* src, T* dst, int len) {
    VEKS_TRY(check(len, src, dst));
    if (src != dst) ownsCopy_8u(src, dst, len * sizeof(T));
    return Status::ok;
}

template <class T>
Status zero(T* dst, int len) {
    VEKS_TRY(check(len, dst));
    ownsZero_8u(dst, len * sizeof(T));
    return Status::ok;
}

}  // namespace veks
