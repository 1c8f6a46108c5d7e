// Aids for a developer who is tracing the data path. They print to the kernel log, and nothing calls them otherwise.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "modem/common/types.h"

namespace k41::controller {

// At most 800 bytes. It keeps no state, so several contexts may dump at once.
void Debug_HexDump(const char* label, std::span<const u8> bytes, u8 error = 0);

// Up to 16 bytes in hexadecimal, and then as characters.
using HexDumpLine = std::array<char, 66>;
HexDumpLine BuildHexDumpLine(std::span<const u8> bytes);

void DceLineMsg(const char* text);
void DceLineEnd(const char* format, int first, int second);

// A source file's name without its folders, or at least without its drive letter.
std::string_view Debug_GetFileNameExt(std::string_view path);

}  // namespace k41::controller
