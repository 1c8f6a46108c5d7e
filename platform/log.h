// The kernel log. A message may begin with its level: "<3>" for a failure, "<6>" for a notice.
#pragma once

#include <cstdarg>
#include <cstddef>

#pragma GCC visibility push(default)
namespace platform {

[[gnu::format(printf, 1, 2)]] void log(const char* format, ...);

// Formats into at most `size` bytes, terminator included.
void format(char* buffer, std::size_t size, const char* format, std::va_list arguments);

}  // namespace platform
#pragma GCC visibility pop
