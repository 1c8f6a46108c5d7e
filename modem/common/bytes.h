// Numbers in byte strings: packets, stored images and frames.
#pragma once

#include <span>

#include "modem/common/types.h"

namespace k41 {

constexpr u8 low_byte(unsigned value) { return static_cast<u8>(value); }
constexpr u8 high_byte(unsigned value) { return static_cast<u8>(value >> 8); }

constexpr u16 load_le16(const u8* at) { return static_cast<u16>(at[0] | at[1] << 8); }
constexpr u16 load_be16(const u8* at) { return static_cast<u16>(at[0] << 8 | at[1]); }
constexpr u32 load_le32(const u8* at) { return load_le16(at) | u32{load_le16(at + 2)} << 16; }

constexpr void store_le16(u8* at, unsigned value) {
    at[0] = low_byte(value);
    at[1] = high_byte(value);
}

constexpr void store_be16(u8* at, unsigned value) {
    at[0] = high_byte(value);
    at[1] = low_byte(value);
}

constexpr void store_le32(u8* at, u32 value) {
    store_le16(at, value);
    store_le16(at + 2, value >> 16);
}

// The low `count` bits of `value` in the opposite order.
constexpr u32 reverse_bits(u32 value, int count) {
    u32 reversed = 0;
    for (int i = 0; i < count; ++i) reversed = reversed << 1 | ((value >> i) & 1);
    return reversed;
}

// An object with a fixed layout, as the bytes that are stored or sent.
template <class T>
requires std::is_trivially_copyable_v<T>
auto bytes_of(T& object) {
    using Byte = std::conditional_t<std::is_const_v<T>, const u8, u8>;
    return std::span<Byte, sizeof(T)>(reinterpret_cast<Byte*>(&object), sizeof(T));
}

}  // namespace k41
