// Ready-made handlers, so that a command which only sets or shows a value is a row of its table and nothing more.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "modem/controller/at/output.h"
#include "modem/controller/at/parser.h"
#include "modem/controller/at/settings.h"

namespace k41::controller {

// Tests of a value.
using Accepts = bool (*)(u32);

template <u32 lowest, u32 highest>
constexpr bool between(u32 value) {
    return std::clamp(value, lowest, highest) == value;
}

template <u32... values>
constexpr bool one_of(u32 value) {
    return ((value == values) || ...);
}

constexpr bool any_value(u32) { return true; }
constexpr bool no_value(u32) { return false; }

// Stores an acceptable value in a variable or a register field, and refuses any other.
template <class Value>
bool assign(Value& setting, u32 value, Accepts accepts) {
    if (at_require(accepts(value))) setting = static_cast<Value>(value);
    return accepts(value);
}

template <class Value>
bool assign(const RegisterField<Value>& field, u32 value, Accepts accepts) {
    if (at_require(accepts(value))) field = static_cast<Value>(value);
    return accepts(value);
}

// The same from the next decimal field of a text. An empty field keeps the value.
template <class Value>
bool take_value(std::string_view& fields, Value& value, Accepts accepts) {
    std::string_view field = take_field(fields);
    if (field.empty()) return true;
    const auto number = take_number(field);
    return at_require(number && field.empty()) && assign(value, *number, accepts);
}

template <auto& setting, u32 highest = 1, u32 lowest = 0>
void set_value(const AtParameter& parameter) {
    assign(setting, parameter.number, between<lowest, highest>);
}

template <u32 only>
void accept_only(const AtParameter& parameter) {
    at_require(parameter.number == only);
}

template <auto handler>
void outside_voice(const AtParameter& parameter) {
    if (at_require(!voice_set_installed())) handler(parameter);
}

// A table of commands that must each end the line or be followed by ';'.
template <size_t count>
constexpr std::array<AtCommandEntry, count> extended_commands(const AtCommandEntry (&rows)[count]) {
    auto table = std::to_array(rows);
    for (AtCommandEntry& row : table)
        if (row.flags == AtEnding::anything) row.flags = AtEnding::semicolon_or_end;
    return table;
}

// "+DR" for any of the rows "+DR=?", "+DR=" and "+DR?".
inline std::string_view command_name(const AtParameter& parameter) {
    std::string_view name = parameter.name;
    return take_first(name, name.find_first_of("=?"));
}

// The values with commas between them.
template <class First, class... Others>
Text comma_list(const First& first, const Others&... others) {
    Text text = text_of(first);
    ((text << ',' << others), ...);
    return text;
}

// Answers a query in the V.250 form: the command's name, a colon, the values.
template <class... Values>
void report(const AtParameter& query, const Values&... values) {
    output_response(text_of(command_name(query), ": ", comma_list(values...)));
}

template <auto& setting>
void show_value(const AtParameter& query) {
    report(query, d_to_a(setting));
}

// A string literal as a template argument.
template <size_t size>
struct Literal {
    constexpr Literal(const char (&text)[size]) { std::copy_n(text, size, characters); }
    char characters[size];
};

template <Literal text>
void show_text(const AtParameter& query) {
    report(query, text.characters);
}

// The fax and voice sets answer without the name.
template <Literal text>
void show_bare() {
    output_response(text.characters);
}

// One place of a parameter list: where its value goes, and what it may be.
class ListPlace {
public:
    template <class Value>
    ListPlace(Value& setting, Accepts accepts)
        : accepts(accepts),
          setting_(&setting),
          store_([](void* to, u32 value) { *static_cast<Value*>(to) = static_cast<Value>(value); }) {}

    void store(u32 value) const { store_(setting_, value); }

    Accepts accepts;

private:
    void* setting_;
    void (*store_)(void*, u32);
};

// What a refused value does to those before it in the list.
enum class OnRefusal : u8 { store_nothing, keep_earlier };

// False, and ERROR, when a value is refused or has no place.
bool set_list(const AtParameter& parameter, OnRefusal policy, std::initializer_list<ListPlace> places);

}  // namespace k41::controller
