// G.711 against an independent library.
#include "tests/veks/support.h"

// clang-format off
#include <spandsp.h>
// clang-format on

namespace {

// Goes through all 256 codes, transcoding both ways and expanding each law, and asks for the other
// library's exact value.
TEST(G711Peer, EveryCodeDecodesAndTranscodesAlike) {
    for (int i = 0; i < 256; ++i) {
        // Counts in an int, since a u8 would wrap from 255 to 0 and the loop would not end.
        const u8 code = i;
        u8 as_mu = 0, as_a = 0;
        i16 from_a = 0, from_mu = 0;
        px_veksALawToMuLaw_8u(&code, &as_mu, 1);
        px_veksMuLawToALaw_8u(&code, &as_a, 1);
        px_veksALawToLin_8u16s(&code, &from_a, 1);
        px_veksMuLawToLin_8u16s(&code, &from_mu, 1);
        EXPECT_EQ(as_mu, alaw_to_ulaw(code)) << i;
        EXPECT_EQ(as_a, ulaw_to_alaw(code)) << i;
        EXPECT_EQ(from_a, alaw_to_linear(code)) << i;
        EXPECT_EQ(from_mu, ulaw_to_linear(code)) << i;
    }
}

}  // namespace
