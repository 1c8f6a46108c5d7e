// The fax modems' scramblers against the polynomials that the Recommendations give them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modem/datapump/fax/line_code.h"

namespace {

using namespace k41;
using namespace k41::pump::fax;

// V.27ter clause 8: each line bit is the data bit plus the line bits 6 and 7 before it, modulo 2, except where the
// guard inverts it, which it may do only after 33 line bits in a row that each repeat the bit 8, 9 or 12 before it.
TEST(V27Scrambler, DividesByItsPolynomialAndGuardsOnlyAgainstRepetition) {
    std::mt19937 random(1);
    V27Scrambler scrambler, descrambler;
    std::vector<u32> line;
    int repeating = 0, guarded = 0;
    for (int n = 0; n < 20000; ++n) {
        const u32 bit = random() & 1;
        line.push_back(scrambler.scramble(bit, 1));
        ASSERT_EQ(descrambler.descramble(line[n], 1), bit) << "bit " << n;
        if (n < 12) continue;
        if (line[n] != (bit ^ line[n - 6] ^ line[n - 7])) {
            EXPECT_GE(repeating, 33) << "inverted at bit " << n;
            ++guarded;
        }
        const bool repeats = line[n] == line[n - 8] || line[n] == line[n - 9] || line[n] == line[n - 12];
        repeating = repeats && !(line[n] != (bit ^ line[n - 6] ^ line[n - 7])) ? repeating + 1 : 0;
    }
    EXPECT_GT(guarded, 0) << "random data repeats long enough now and then";

    // The descrambler takes a symbol's bits at once, at 2400 and 4800 bit/s; whatever lies above them is not its.
    for (const int count : {2, 3}) {
        V27Scrambler groups, bitwise;
        for (std::size_t n = 0; n + count <= line.size(); n += count) {
            u32 sent = ~0u << count, bits = 0;
            for (int k = 0; k < count; ++k) sent |= line[n + k] << k;
            for (int k = 0; k < count; ++k) bits |= bitwise.descramble(line[n + k], 1) << k;
            ASSERT_EQ(groups.descramble(sent, count), bits) << count << " bits, bit " << n;
        }
    }
}

}  // namespace
