// Command lines with the answers that they must get.
//
//     expect_dialogue(desk.a, {{"ATS7=30", "OK"}, {"ATS7?", "030\nOK"}});
#pragma once

#include <gtest/gtest.h>

#include "tests/support/terminal.h"

namespace test {

struct Turn {
    std::string_view line;
    std::string_view answer = "OK";  // as Terminal::command gives it
};

inline void expect_dialogue(Terminal& terminal, std::initializer_list<Turn> turns) {
    for (const auto& [line, answer] : turns) EXPECT_EQ(terminal.command(line), answer) << "after " << line;
}

inline void expect_refused(Terminal& terminal, std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines) EXPECT_EQ(terminal.command(line), "ERROR") << "after " << line;
}

}  // namespace test
