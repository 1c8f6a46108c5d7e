// Test pages, and their T.4 coding.
#pragma once

#include <string>
#include <vector>

namespace test {

inline constexpr int page_width = 1728;

using Row = std::vector<bool>;  // true is black
using Page = std::vector<Row>;

// Like print: each row mostly repeats the one above, with its edges moved a little.
Page sample_page(int rows, unsigned seed = 1);

// One coded line as '0' and '1', without its EOL. The two-dimensional code begins with the tag bit.
using CodedLines = std::vector<std::string>;
CodedLines code_1d(const Page& page);
CodedLines code_2d(const Page& page);

// As sent: an EOL and `fill` zeros around each line, RTC at the end, first bit in bit 0.
std::string page_bytes(const CodedLines& lines, int fill = 0, bool two_dimensional = false);

// The lines between the first EOL and RTC. Zeros at a line's end cannot be told from fill, so they are dropped.
CodedLines lines_in(const std::string& bytes);

std::string mirrored(std::string bytes);

}  // namespace test
