#include "modem/controller/datapath/ports/hex_dump.h"

#include <algorithm>

#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

constexpr std::string_view HexCh = "0123456789ABCDEF";
constexpr std::size_t bytes_per_line = 16;
constexpr std::size_t longest_dump = 800;
constexpr std::size_t text_column = 3 * bytes_per_line + 1;

// A percent sign could be taken for a format by whatever prints the line next.
constexpr char shown_as(u8 byte) {
    if (byte == '%' || (byte >= '\t' && byte <= '\r')) return ' ';
    return byte >= ' ' && byte <= '~' ? static_cast<char>(byte) : '.';
}

}  // namespace

HexDumpLine BuildHexDumpLine(std::span<const u8> bytes) {
    HexDumpLine line;
    line.fill(' ');
    line.back() = '\0';
    for (std::size_t i = 0; i < std::min(bytes.size(), bytes_per_line); ++i) {
        line[3 * i] = HexCh[bytes[i] >> 4];
        line[3 * i + 1] = HexCh[bytes[i] & 0xF];
        line[text_column + i] = shown_as(bytes[i]);
        if (i == bytes_per_line / 2) line[3 * i - 1] = '-';
    }
    return line;
}

void Debug_HexDump(const char* label, std::span<const u8> bytes, u8 error) {
    if (bytes.empty() && error == 0) return Debug_Printf("%s - no data.\n", label);

    const int length = static_cast<int>(bytes.size());
    const auto address = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(bytes.data()));
    if (*label != '\0' && error != 0) {
        Debug_Printf("%s\n  ERROR: %02X  Len:%d  Address:%lX\n", label, error, length, address);
    } else if (*label != '\0') {
        Debug_Printf("%s\n  Len:%d  Address:%lX\n", label, length, address);
    }
    for (std::size_t at = 0; at < std::min(bytes.size(), longest_dump); at += bytes_per_line) {
        Debug_Printf("%s\n", BuildHexDumpLine(bytes.subspan(at)).data());
    }
}

void DceLineMsg(const char* text) { Debug_Printf("%s", text); }

void DceLineEnd(const char* format, int first, int second) {
    Debug_Printf(format, first, second);
    Debug_Printf("\n");
}

std::string_view Debug_GetFileNameExt(std::string_view path) {
    constexpr std::size_t drive_letter = 2;
    const std::size_t separator = path.find_last_of("\\/");
    const bool has_folder = separator != path.npos && separator > drive_letter;
    path.remove_prefix(has_folder ? separator + 1 : std::min(drive_letter, path.size()));
    return path;
}

}  // namespace k41::controller
