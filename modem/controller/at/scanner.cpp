// The parameter syntaxes of the AT language. What is scanned stays in this file's buffers until the next command,
// so a dial string can be read while the call is being made.
#include "modem/controller/at/scanner.h"

#include <algorithm>
#include <limits>

#include "modem/controller/at/text.h"

namespace k41::controller {
namespace {

constexpr size_t parameter_bytes = 80;  // limits every list, with its end mark

std::array<char, parameter_bytes + 1> text_buffer;
std::array<AtListItem, parameter_bytes / 2> list_buffer;
std::array<u16, parameter_bytes / sizeof(u16) - 1> tone_buffer;

constexpr u8 base10 = 10, base16 = 16;

template <class Element>
std::optional<u32> take_element(std::string_view& line, u8 base) {
    const auto value = take_number(line, base);
    return value && *value <= std::numeric_limits<Element>::max() ? value : std::nullopt;
}

bool at_digit(std::string_view line, u8 base) { return !line.empty() && digit_value(line.front(), base); }

template <class Element>
bool scan_number(std::string_view& line, u8 base, AtParameter& parameter) {
    const auto value = take_element<Element>(line, base);
    parameter.number = value.value_or(0);
    return value.has_value();
}

template <class Element>
bool scan_list(std::string_view& line, u8 base, AtParameter& parameter) {
    constexpr size_t capacity = (parameter_bytes / sizeof(Element) - 1) / 2;
    size_t count = 0;
    u8 position = 1;
    do {
        if (at_digit(line, base)) {
            const auto value = take_element<Element>(line, base);
            if (!value || count == capacity) return false;
            list_buffer[count++] = {position, *value};
        }
        ++position;
    } while (take(line, ','));
    parameter.list = {list_buffer.data(), count};
    return true;
}

bool scan_signed_byte(std::string_view& line, AtParameter& parameter) {
    const bool negative = !take(line, '+') && take(line, '-');
    if (!scan_number<i8>(line, base10, parameter)) return false;
    if (negative) parameter.number = static_cast<u8>(-parameter.number);
    return true;
}

bool keep_text(std::string_view text, AtParameter& parameter) {
    if (text.size() > parameter_bytes) return false;
    *std::ranges::copy(text, text_buffer.begin()).out = '\0';
    parameter.text = {text_buffer.data(), text.size()};
    return true;
}

// Takes the text up to and including the character at `last`, or all of it.
std::string_view take_through(std::string_view& line, size_t last) {
    return take_first(line, last == line.npos ? last : last + 1);
}

// From the opening quote through the closing one. Without either the command is refused: "" is the empty text.
bool scan_quoted(std::string_view& line, AtParameter& parameter) {
    const size_t closing = line.starts_with('"') ? line.find('"', 1) : line.npos;
    return closing != line.npos && keep_text(take_through(line, closing), parameter);
}

bool scan_dotted_number(std::string_view& line, AtParameter& parameter) {
    return keep_text(take_first(line, line.find_first_not_of("0123456789.")), parameter) && !parameter.text.empty();
}

bool scan_dial_string(std::string_view& line, AtParameter& parameter) {
    constexpr std::string_view modifiers = "!,;=@PRTW", punctuation = "()-";
    Text kept;
    for (char c : take_first(line, line.npos)) {
        if (is_dtmf_character(c) || modifiers.find(c) != modifiers.npos) {
            kept << c;
        } else if (punctuation.find(c) == punctuation.npos) {
            return false;
        }
    }
    return keep_text(kept, parameter);
}

// A comma-separated list of DTMF characters, [f1,f2,duration] groups and {character,duration} groups.
class ToneListScanner {
public:
    explicit ToneListScanner(std::string_view& line) : line_(line) {}

    bool scan(AtParameter& parameter) {
        bool after_element = false;
        while (valid_ && !line_.empty() && line_.front() != ';') {
            if (take(line_, ',')) {
                if (!after_element) add(ToneTag::empty_element);
                after_element = false;
                continue;
            }
            require(!after_element);  // elements are separated by commas: "12" is no list
            element();
            after_element = true;
        }
        parameter.tones = {tone_buffer.data(), count_};
        return valid_;
    }

private:
    void element() {
        if (take(line_, '[')) return frequency_group();
        if (take(line_, '{')) return dtmf_group();
        require(character(ToneTag::dtmf));
    }

    void frequency_group() {
        bool frequency = number(ToneTag::first_frequency);
        bool duration = false;
        if (take(line_, ',')) {
            const bool second = number(ToneTag::second_frequency);
            const bool third_place = take(line_, ',');
            require(second || third_place);
            frequency |= second;
            duration = third_place && number(ToneTag::duration);
        }
        close_group(']', frequency, duration);
    }

    void dtmf_group() {
        const bool tone = character(ToneTag::group_dtmf);
        const bool duration = take(line_, ',') && number(ToneTag::group_dtmf_duration);
        close_group('}', tone, duration);
    }

    void close_group(char bracket, bool has_tone, bool has_duration) {
        require(take(line_, bracket));
        if (!has_duration) add(has_tone ? ToneTag::default_duration : ToneTag::empty_group);
    }

    bool character(ToneTag tag) {
        if (line_.empty() || !(is_dtmf_character(line_.front()) || line_.front() == '!')) return false;
        add(tag);
        add(take_first(line_, 1).front());
        return true;
    }

    bool number(ToneTag tag) {
        if (!at_digit(line_, base10)) return false;
        const auto value = take_element<u16>(line_, base10);
        require(value.has_value());
        add(tag);
        add(value.value_or(0));
        return true;
    }

    void add(auto word) {
        require(count_ < tone_buffer.size());
        if (valid_) tone_buffer[count_++] = static_cast<u16>(word);
    }

    void require(bool condition) { valid_ &= condition; }

    std::string_view& line_;
    size_t count_ = 0;
    bool valid_ = true;
};

}  // namespace

bool parser_get_parameter(AtParamType type, std::string_view& line, AtParameter& parameter) {
    using enum AtParamType;
    switch (type) {
    case none: return true;
    case byte: return scan_number<u8>(line, base10, parameter);
    case word: return scan_number<u16>(line, base10, parameter);
    case dword: return scan_number<u32>(line, base10, parameter);
    case byte_list: return scan_list<u8>(line, base10, parameter);
    case word_list: return scan_list<u16>(line, base10, parameter);
    case dword_list: return scan_list<u32>(line, base10, parameter);
    case hex_byte: return scan_number<u8>(line, base16, parameter);
    case hex_word: return scan_number<u16>(line, base16, parameter);
    case hex_dword: return scan_number<u32>(line, base16, parameter);
    case hex_byte_list: return scan_list<u8>(line, base16, parameter);
    case hex_word_list: return scan_list<u16>(line, base16, parameter);
    case hex_dword_list: return scan_list<u32>(line, base16, parameter);
    case text_with_semicolon: return keep_text(take_through(line, line.find(';')), parameter);
    case quoted: return scan_quoted(line, parameter);
    case dotted_number: return scan_dotted_number(line, parameter);
    case rest_of_line: return keep_text(take_first(line, line.npos), parameter);
    case dial_string: return scan_dial_string(line, parameter);
    case tone_list: return ToneListScanner(line).scan(parameter);
    case signed_byte: return scan_signed_byte(line, parameter);
    case text_to_semicolon: return keep_text(take_first(line, line.find(';')), parameter);
    case any_decimal: parameter.too_large = !scan_number<u32>(line, base10, parameter); return true;
    }
    return true;
}

}  // namespace k41::controller
