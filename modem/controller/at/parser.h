// The AT parser. Commands are rows of tables, and the tables sit on a stack that features add to at run time. The
// first row whose name begins the rest of the line wins; its parameter is scanned and its handler called.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "modem/controller/at/state.h"

namespace k41::controller {

// What follows a command's name, and the member of AtParameter that receives it.
enum class AtParamType : u8 {
    none,
    byte,  // number: decimal, no digits meaning 0
    word,
    dword,
    byte_list,  // list: decimals between commas, empty places left out
    word_list,
    dword_list,
    hex_byte,  // number
    hex_word,
    hex_dword,
    hex_byte_list,  // list
    hex_word_list,
    hex_dword_list,
    text_with_semicolon,  // text: up to and including the first ';'
    quoted,               // text: from its opening quote through the closing one, both needed
    dotted_number,        // text: digits and points
    rest_of_line,         // text
    dial_string,          // text: without brackets and hyphens
    tone_list,            // tones
    signed_byte,          // number: two's complement in the low byte
    text_to_semicolon,    // text: the ';' stays in the line
    any_decimal,          // number, or too_large
};

// The words of a tone list, as in "1,[440,0,50],{#,20}". Tags that carry a value are followed by it.
enum class ToneTag : u16 {
    empty_element = 1,
    dtmf = 2,  // a character
    empty_group = 3,
    group_dtmf = 4,  // a character
    group_dtmf_duration = 5,
    first_frequency = 7,
    second_frequency = 8,
    duration = 9,
    default_duration = 255,
};

struct AtListItem {
    u8 position;  // from 1
    u32 value;
};

// Valid until the next command is scanned.
struct AtParameter {
    std::string_view name;  // of the row that matched
    u32 number = 0;
    bool too_large = false;
    std::span<const AtListItem> list;
    std::string_view text;  // zero-terminated
    std::span<const u16> tones;
};

// A function or captureless lambda that takes the parameter, or takes nothing.
class AtHandler {
public:
    constexpr AtHandler() = default;

    template <class Function>
    constexpr AtHandler(Function function) : takes_parameter_(!std::is_invocable_v<Function>) {
        if constexpr (std::is_invocable_v<Function>) {
            plain_ = function;
        } else {
            with_parameter_ = function;
        }
    }
    void operator()(const AtParameter& parameter) const { takes_parameter_ ? with_parameter_(parameter) : plain_(); }

private:
    bool takes_parameter_ = false;
    void (*plain_)() = nullptr;
    void (*with_parameter_)(const AtParameter&) = nullptr;
};

// What may come after a command.
enum class AtEnding : u8 { anything, semicolon_or_end, optional_semicolon };

// In a table, a name must come before any shorter one that it begins with.
struct AtCommandEntry {
    std::string_view name;
    AtHandler handler;
    AtParamType type = AtParamType::none;
    AtEnding flags = AtEnding::anything;
};
using AtTable = std::span<const AtCommandEntry>;

// How a handler refuses: the line stops there and ends with ERROR.
inline void at_error() { error_occurred = true; }

// For handlers: `if (at_require(value <= 3)) setting = value;`
inline bool at_require(bool condition) {
    if (!condition) at_error();
    return condition;
}

// The table stack. Installing puts a table in front, unless it is there already.
void at_parser_init();
void at_parser_install(AtTable table, bool installed = true);
void at_parser_suspend();  // sets the whole stack aside
void at_parser_restore();

enum class ParseResult : u8 { done, error, end_of_line };

void at_parser_reset(std::string_view line);
ParseResult at_parser_execute();  // one command

}  // namespace k41::controller
