/*
 * Draws repeatable test pages, codes them by T.4 as text of '0' and '1', and finds the coded lines
 * again in received bytes. Both row coders walk a row through next_change(), starting in white
 * just before the first pixel. page_bytes() joins coded lines into a transmission, and lines_in()
 * takes one apart, so sent and received pages can be compared line by line.
 */
#include "tests/support/fax_page.h"

#include <algorithm>
#include <random>

#include "modem/common/bytes.h"
#include "modem/controller/fax/t4_codes.h"
#include "tests/support/serial_bits.h"

namespace test {
namespace {

namespace t4 = k41::controller::t4;

const std::string eol = "000000000001";

std::string code_run(int length, bool black) {
    const auto& codes = black ? t4::black_codes : t4::white_codes;
    std::string bits;
    if (length >= 64) {
        // Entries 0 to 63 are the terminating codes and the make-up codes follow. A run of 200 is
        // 192 + 8: entry 3 + 63 = 66, then entry 8. A terminating code always follows, so 64 ends
        // with the code for 0.
        const std::size_t index = length / 64 + 63;
        bits = index < codes.size() ? codes[index] : t4::extended_codes[index - codes.size()];
    }
    return bits.append(codes[length % 64]);
}

// The first pixel after `from` that turns the row to `colour`.
int next_change(const Row& row, int from, bool colour) {
    // The pixel before the row counts as white, so a black first pixel is a change at 0 and a
    // white one is not. Without any change the result is the row's width.
    int at = from + 1;
    while (at < std::ssize(row) && (row[at] != colour || (at > 0 && row[at - 1]) == colour)) ++at;
    return std::min<int>(at, row.size());
}

std::string code_row(const Row& row) {
    std::string bits;
    bool black = false;
    // Starting at -1 lets a change at pixel 0 be found. A row that begins black thus gets a white
    // run of 0 first, as the code requires.
    for (int at = -1; at < std::ssize(row); black = !black) {
        const int end = next_change(row, at, !black);
        bits += code_run(end - std::max(at, 0), black);
        at = end;
    }
    return bits;
}

// T.4 4.2.1.3.
std::string code_row_against(const Row& row, const Row& above) {
    constexpr const char* vertical[] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
    std::string bits;
    bool black = false;
    for (int a0 = -1; a0 < std::ssize(row);) {
        const int a1 = next_change(row, a0, !black);
        const int b1 = next_change(above, a0, !black), b2 = next_change(above, b1, black);
        // Pass mode: the run above ends before this row changes. The colour stays, since a0 has
        // only moved along within the same run.
        if (b2 < a1) {
            bits += "0001";
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            // The table runs from three pixels left of b1 to three right: a1 equal to b1 gives
            // entry 3, "1", and one pixel to the right gives entry 4, "011".
            bits += vertical[a1 - b1 + 3];
            a0 = a1;
            black = !black;
        } else {
            // Horizontal mode codes two runs at once, so the colour is the same again afterwards.
            const int a2 = next_change(row, a1, black);
            bits += "001" + code_run(a1 - std::max(a0, 0), black) + code_run(a2 - a1, !black);
            a0 = a2;
        }
    }
    return bits;
}

}  // namespace

Page sample_page(int rows, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<int> edges(24);
    // The generator's sequence is fixed by the C++ standard, and the remainder avoids the
    // library's distributions, which are not; a seed gives the same page everywhere.
    for (int& edge : edges) edge = random() % page_width;
    Page page;
    while (std::ssize(page) < rows) {
        edges[random() % edges.size()] = random() % page_width;
        Row& row = page.emplace_back(page_width);
        for (int& edge : edges) {
            // Moves the edge by -3 to 3. The sum is unsigned and may wrap below zero; clamping as
            // int turns it negative again and then into 0.
            edge = std::clamp<int>(edge + random() % 7 - 3, 0, page_width);
            // Each edge flips all pixels to its right, so the edges need no order and two equal
            // ones cancel. Their even number leaves white to the right of the last.
            for (int x = edge; x < page_width; ++x) row[x].flip();
        }
    }
    return page;
}

CodedLines code_1d(const Page& page) {
    CodedLines lines;
    for (const Row& row : page) lines.push_back(code_row(row));
    return lines;
}

CodedLines code_2d(const Page& page) {
    CodedLines lines;
    for (std::size_t y = 0; y < page.size(); ++y)
        lines.push_back(y % 4 == 0 ? "1" + code_row(page[y]) : "0" + code_row_against(page[y], page[y - 1]));
    return lines;
}

std::string page_bytes(const CodedLines& lines, int fill, bool two_dimensional) {
    std::string bits;
    for (const std::string& line : lines) bits += eol + line + std::string(fill, '0');
    for (int i = 0; i < 6; ++i) bits += two_dimensional ? eol + "1" : eol;
    return packed(bits);
}

CodedLines lines_in(const std::string& bytes) {
    const std::string bits = bits_of(bytes);
    CodedLines lines;
    for (std::size_t begin = bits.find(eol), end; begin != bits.npos; begin = end) {
        begin += eol.size();
        end = bits.find(eol, begin);
        // After the last EOL `end` is npos; the line then reaches to the end of the bits and the
        // loop stops.
        std::string line = bits.substr(begin, end - begin);
        line.erase(line.find_last_not_of('0') + 1);
        // An EOL straight after another leaves nothing, or just the tag bit. Before the first line
        // that is skipped; after it, it marks RTC.
        if (line.size() > 1) {
            lines.push_back(line);
        } else if (!lines.empty()) {
            break;
        }
    }
    return lines;
}

std::string mirrored(std::string bytes) {
    for (char& byte : bytes) byte = static_cast<char>(k41::reverse_bits(static_cast<u8>(byte), 8));
    return bytes;
}

}  // namespace test
