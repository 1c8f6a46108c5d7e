// Frames from the line, into either end of LAPM or MNP while it has data to send. Each frame is a length, with the top
// bit set for a damaged one, and its octets; a length of 0 lets a second pass.
#include "fuzz/support/fuzzer.h"
#include "tests/datapath/link_end.h"

using namespace test;

FUZZ(input) {
    const u8 kind = input.byte();
    const auto end = std::make_unique<LinkEnd>(LinkSettings{kind & 1 ? Protocol::mnp : Protocol::lapm},
                                               kind & 2 ? LinkStart::originate : LinkStart::answer);
    end->terminal.typed = std::string(2000, 'x');
    end->terminal.stalled = kind & 4;

    while (!input.empty()) {
        const u8 length = input.byte();
        if (length != 0) end->receive(input.bytes(length & 0x7F), length & 0x80);
        if (length == 0 && (kind & 8)) end->send_break();
        for (int pass = 0; pass < (length == 0 ? 100 : 1); ++pass) {
            end->pass();
            while (const LinePacket* frame = end->next_frame()) EXPECT_LE(frame->length, 261);
        }
    }
}
