// Text for the terminal, built without allocation: `text_of("+GCI: ", h_to_a(code))`.
#pragma once

#include <array>
#include <concepts>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "modem/common/types.h"

namespace k41::controller {

// A number with at least `width` places. Plain integers and enumerations print in decimal with no padding.
struct Digits {
    i64 value;
    u8 base;
    u8 width;
    char fill = '0';
};

template <class Number>
constexpr Digits decimal(Number value, u8 width, char fill = '0') {
    return {static_cast<i64>(value), 10, width, fill};
}
template <class Number>
constexpr Digits hex(Number value, u8 width) {
    return {static_cast<u32>(value), 16, width};
}
template <class Byte>
constexpr Digits d_to_a(Byte value) {
    return decimal(value, 3);
}
template <class Byte>
constexpr Digits h_to_a(Byte value) {
    return hex(static_cast<u8>(value), 2);
}

// Each octet as two hexadecimal digits.
struct HexOctets {
    std::span<const u8> octets;
};

// A line under construction, always zero-terminated. What does not fit is dropped.
class Text {
public:
    Text& operator<<(char c);
    Text& operator<<(std::string_view text);
    Text& operator<<(Digits number);
    Text& operator<<(HexOctets octets);

    template <class Number>
    requires std::integral<Number> || std::is_enum_v<Number> Text& operator<<(Number value) {
        return *this << decimal(value, 0);
    }

    operator std::string_view() const { return {characters_.data(), size_}; }
    const char* c_str() const { return characters_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<char, 256> characters_{};
    u8 size_ = 0;
};

template <class... Pieces>
Text text_of(const Pieces&... pieces) {
    Text text;
    (text << ... << pieces);
    return text;
}

// The mini formatter: %d, %x, %b, %c and %s, the numbers with an optional zero-padded width, and %0x for eight digits.
struct FormatArgument {
    FormatArgument(const char* value) : text(value) {}
    template <std::integral Number>
    FormatArgument(Number value) : number(static_cast<i32>(value)) {}
    std::string_view text;
    i32 number = 0;
};
Text format_text(std::string_view format, std::span<const FormatArgument> arguments);

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_printable(char c) { return c >= ' ' && c <= '~'; }
constexpr bool is_dtmf_character(char c) { return is_digit(c) || (c >= 'A' && c <= 'D') || c == '*' || c == '#'; }
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::optional<u8> digit_value(char c, u8 base) {
    c = to_upper(c);
    const int value = is_digit(c) ? c - '0' : c >= 'A' ? c - 'A' + 10 : base;
    return value < base ? std::optional<u8>(value) : std::nullopt;
}

// Reading from the front of a text; each of these removes what it reads.
bool take(std::string_view& text, char expected);
std::string_view take_first(std::string_view& text, size_t count);
std::string_view take_field(std::string_view& text, char separator = ',');  // removes the separator too
std::optional<u32> take_number(std::string_view& text, u8 base = 10);       // no digits: 0; nothing above 32 bits

}  // namespace k41::controller
