// Numbers to text and back.
#include "modem/controller/at/text.h"

#include <algorithm>
#include <limits>

namespace k41::controller {

Text& Text::operator<<(char c) {
    if (size_ + 1u < characters_.size()) characters_[size_++] = c;
    return *this;
}

Text& Text::operator<<(std::string_view text) {
    for (char c : text) *this << c;
    return *this;
}

Text& Text::operator<<(Digits number) {
    std::array<char, 32> reversed;
    size_t count = 0;
    auto magnitude = static_cast<u32>(number.value < 0 ? -number.value : number.value);
    do {
        reversed[count++] = "0123456789ABCDEF"[magnitude % number.base];
        magnitude /= number.base;
    } while (magnitude != 0);

    if (number.value < 0) *this << '-';
    for (size_t places = count; places < number.width; ++places) *this << number.fill;
    while (count > 0) *this << reversed[--count];
    return *this;
}

Text& Text::operator<<(HexOctets octets) {
    for (u8 octet : octets.octets) *this << h_to_a(octet);
    return *this;
}

Text format_text(std::string_view format, std::span<const FormatArgument> arguments) {
    const auto next = [&] {
        if (arguments.empty()) return FormatArgument(0);
        const FormatArgument argument = arguments.front();
        arguments = arguments.subspan(1);
        return argument;
    };

    // A width is one or two digits, neither of them 0; whatever follows is the conversion.
    const auto take_width_digit = [&](u8& width) {
        if (format.empty() || format.front() < '1' || format.front() > '9') return false;
        width = static_cast<u8>(width * 10 + format.front() - '0');
        format.remove_prefix(1);
        return true;
    };

    Text text;
    while (true) {
        text << take_field(format, '%');
        if (format.empty()) return text;
        u8 width = 0;
        if (take_width_digit(width)) take_width_digit(width);
        if (format.starts_with("0x")) {
            format.remove_prefix(2);
            text << hex(next().number, 8);
            continue;
        }
        const std::string_view conversion = take_first(format, 1);
        if (conversion == "d") text << decimal(next().number, width);
        if (conversion == "x") text << hex(next().number, width);
        if (conversion == "b") text << Digits{static_cast<u32>(next().number), 2, width};
        if (conversion == "c") text << static_cast<char>(next().number);
        if (conversion == "s") text << next().text;
    }
}

bool take(std::string_view& text, char expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(1);
    return true;
}

std::string_view take_first(std::string_view& text, size_t count) {
    const std::string_view first(text.begin(), text.begin() + std::min(count, text.size()));
    text.remove_prefix(first.size());
    return first;
}

std::string_view take_field(std::string_view& text, char separator) {
    const std::string_view field = take_first(text, text.find(separator));
    take(text, separator);
    return field;
}

std::optional<u32> take_number(std::string_view& text, u8 base) {
    constexpr u64 too_large = u64{std::numeric_limits<u32>::max()} + 1;
    u64 value = 0;
    for (; !text.empty(); text.remove_prefix(1)) {
        const auto digit = digit_value(text.front(), base);
        if (!digit) break;
        value = std::min(value * base + *digit, too_large);
    }
    if (value == too_large) return std::nullopt;
    return static_cast<u32>(value);
}

}  // namespace k41::controller
