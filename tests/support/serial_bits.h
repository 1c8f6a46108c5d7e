// Bytes as a serial line carries them: a bit at a time, the lowest bit of each byte first. For far ends that take and
// give single bits, for streams built from fields of bits, and for streams written out as '0' and '1'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test {

// Bit `n` of the stream.
inline int bit_of(std::string_view bytes, std::size_t n) { return bytes[n / 8] >> n % 8 & 1; }

// Adds a bit to a stream of `count` bits so far, held in a string or a vector of bytes.
template <class Bytes>
void append_bit(Bytes& bytes, std::size_t count, int bit) {
    if (count % 8 == 0) bytes.push_back(0);
    bytes.back() |= static_cast<typename Bytes::value_type>(bit << count % 8);
}

// Each bit as '0' or '1', and back; the last byte is filled up with zeros.
std::string bits_of(std::string_view bytes);
std::string packed(std::string_view bits);

}  // namespace test
