// A stream from the line into each decompressor, at sizes that the input chooses; and the same octets as data, which
// must come back out of the compressor's own stream.
#include "fuzz/support/fuzzer.h"
#include "tests/datapath/link_end.h"

using namespace test;

FUZZ(input) {
    const u8 kind = input.byte();
    const u16 codewords = input.word() % 1500, history = 512 + input.word() % 4000;
    const u8 longest = input.byte();
    AgreedCompression compression{.mnp5 = kind % 3 == 0};
    if (kind % 3 == 1) compression.v42bis = {compress_both, static_cast<u16>(512 + codewords), longest};
    if (kind % 3 == 2) {
        const u16 total = 256 + codewords;
        const u8 string = std::max<u8>(longest, 32);
        compression.v44 = {0, 0, compress_both, total, total, string, string, history, history};
    }
    const auto octets = input.bytes(SIZE_MAX);

    StringTerminal terminal;
    const auto data = std::make_unique<UserData>(terminal);
    data->start_coders(compression);
    for (const u8& octet : octets) {
        data->accept({&octet, 1});
        if (!data->deliver_data()) break;
    }

    data->discard_all();
    terminal.shown.clear();
    terminal.typed.assign(octets.begin(), octets.end());
    while (data->transmit_pending()) {
        LinePacket frame;
        data->fill(frame, 8 + kind / 3);
        data->accept(frame.frame());
        EXPECT_TRUE(data->deliver_data());
    }
    EXPECT_EQ(terminal.shown, terminal.typed);
}
