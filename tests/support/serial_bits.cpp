/*
 * Turns bytes into '0' and '1' text and back, lowest bit first: 0x05 becomes 10100000, and a lone
 * 1 packs to 0x01.
 */
#include "tests/support/serial_bits.h"

namespace test {

std::string bits_of(std::string_view bytes) {
    std::string bits;
    for (std::size_t n = 0; n < 8 * bytes.size(); ++n) bits += bit_of(bytes, n) ? '1' : '0';
    return bits;
}

std::string packed(std::string_view bits) {
    std::string bytes;
    for (std::size_t n = 0; n < bits.size(); ++n) append_bit(bytes, n, bits[n] == '1');
    return bytes;
}

}  // namespace test
