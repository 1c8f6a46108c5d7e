// The parser by itself: the table stack, and the parameter syntaxes that the modem's own commands do not reach.
#include "modem/controller/at/parser.h"

#include <gtest/gtest.h>

#include "modem/controller/at/scanner.h"
#include "modem/controller/at/text.h"

namespace {

using namespace k41::controller;
using enum AtParamType;

// What a scan makes of `line`, then "|" and what it leaves.
std::string scan(AtParamType type, std::string_view line) {
    AtParameter parameter;
    // The scan shortens `line`, this function's own copy of the view, so what remains is what it
    // did not take.
    if (!parser_get_parameter(type, line, parameter)) return "refused";
    std::string result(parameter.text);
    if (parameter.number != 0) result += std::to_string(parameter.number);
    for (const AtListItem& item : parameter.list)
        result += std::to_string(item.position) + ":" + std::to_string(item.value) + " ";
    for (const u16 value : parameter.tones) result += std::to_string(value) + " ";
    return result + "|" + std::string(line);
}

TEST(Parser, ScansEveryKindOfParameter) {
    // Places in a list count from 1, empty ones included: ",7,,0;" gives 2:7 and 4:0. A signed
    // byte keeps its low eight bits, so -127 reads 256 - 127 = 129. 18446744073709551617 is 2^64 +
    // 1, which 64-bit arithmetic would wrap to 1, so it must be refused before it wraps. In a tone
    // list 7, 8 and 9 stand before the first, second and third values in square brackets, and a
    // key is given as its character code: "{#,20}" gives 4 35 5 20.
    const std::tuple<AtParamType, std::string, std::string> cases[] = {
        {byte, "255X", "255|X"},
        {byte, "256", "refused"},
        {word, "65536", "refused"},
        {dword, "4294967295", "4294967295|"},
        {dword, "4294967296", "refused"},
        {dword, "18446744073709551617", "refused"},
        {hex_byte, "000FFG", "255|G"},
        {hex_word, "10000", "refused"},
        {byte_list, ",7,,0;", "2:7 4:0 |;"},
        {hex_word_list, "A,FFFF", "1:10 2:65535 |"},
        {dword_list, "1,2,3,4,5,6,7,8,9,10", "refused"},
        {signed_byte, "-127", "129|"},
        {signed_byte, "128", "refused"},
        {text_with_semicolon, "12;H", "12;|H"},
        {text_to_semicolon, "12;H", "12|;H"},
        {quoted, "\"a;b\"X", "\"a;b\"|X"},
        {quoted, "\"\";X", "\"\"|;X"},
        {quoted, "\"ab;c", "refused"},
        {quoted, ";X", "refused"},
        {quoted, "", "refused"},
        {quoted, "ab", "refused"},
        {dotted_number, "2.0;", "2.0|;"},
        {dotted_number, "X", "refused"},
        {dial_string, "T(555)12-3W#", "T555123W#|"},
        {dial_string, "5X", "refused"},
        {tone_list, "1,,[440,,50];", "2 49 1 7 440 9 50 |;"},
        {tone_list, "[440,620],[,,],{#,20},{5},{}", "7 440 8 620 255 3 4 35 5 20 4 53 255 3 |"},
        {tone_list, "[440,]", "refused"},
        {tone_list, "[1,2,3,4]", "refused"},
        {tone_list, "{120}", "refused"},
        {tone_list, "1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0", "refused"},
    };
    for (const auto& [type, line, expected] : cases) EXPECT_EQ(scan(type, line), expected) << line;
}

// The tables' handlers are lambdas without captures, so they can report only through something
// with static storage.
std::string executed;

TEST(Parser, SearchesTheNewestTableFirstAndCanSetTheStackAside) {
    static constexpr AtCommandEntry older[] = {{"X", [] { executed += "old "; }}, {"Y", [] { executed += "Y "; }}};
    static constexpr AtCommandEntry newer[] = {{"X", [] { executed += "new "; }}};
    const auto run = [](std::string_view line) {
        executed.clear();
        at_parser_reset(line);
        ParseResult result;
        while ((result = at_parser_execute()) == ParseResult::done) continue;
        // The first result other than `done` ends the loop, and what ran before an error stays in
        // the string.
        return executed + (result == ParseResult::error ? "error" : "end");
    };
    at_parser_init();
    at_parser_install(older);
    at_parser_install(newer);
    // Installing a table that is already there does not bring it to the front: X still comes from
    // `newer`.
    at_parser_install(older);
    EXPECT_EQ(run("x y"), "new Y end");

    // With the stack set aside only `newer` is searched: X runs, and Y, which only `older` has, is
    // an error.
    at_parser_suspend();
    at_parser_install(newer);
    EXPECT_EQ(run("XY"), "new error");
    at_parser_restore();
    // With `false` the table is taken out, so X is found in `older`.
    at_parser_install(newer, false);
    EXPECT_EQ(run("XY"), "old Y end");
}

TEST(Text, FormatsNumbersAndNeverOverflows) {
    const FormatArgument arguments[] = {42, -7, 255, 0x1A, 5, 'c', "text"};
    // %0x pads to eight digits, %5d and %4b to the width given, and the unknown %q is dropped.
    EXPECT_STREQ(format_text("%5d %d %x %0x %4b %c %s%q.", arguments).c_str(), "00042 -7 FF 0000001A 0101 c text.");
    // A width has one or two digits and starts with none of 0: what follows is the conversion, or is dropped.
    EXPECT_STREQ(format_text("%12d %123d|%05d", arguments).c_str(), "000000000042 d|5d");
    EXPECT_EQ(text_of(std::string(1000, 'x')).size(), 255u);
}

}  // namespace
