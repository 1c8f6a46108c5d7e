// What a modem said, as one string with '|' after each line that is not empty: "RING|RING|".
#pragma once

#include <string>
#include <string_view>

namespace test {

inline std::string joined_lines(std::string_view text) {
    std::string lines;
    for (const char c : text) {
        if (c != '\r' && c != '\n')
            lines += c;
        else if (!lines.empty() && !lines.ends_with('|'))
            lines += '|';
    }
    return lines;
}

}  // namespace test
