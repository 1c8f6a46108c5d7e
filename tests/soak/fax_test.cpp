// Many fax calls, each with its own noise, timing and races.
#include "rig/line/channels.h"
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"

namespace {

using namespace test;

TEST(FaxSoak, PagesCrossAtEveryRateWithAndWithoutErrorCorrection) {
    for (unsigned seed = 1; seed <= 120 && !HasFailure(); ++seed) {
        const ModemOptions options{.module = seed / 6 % 2 ? "k41_ecm.so" : "k41.so", .shaken = true};
        rig::LineSettings line = default_line;
        line.loss_db = 6 + seed % 17;
        line.delay_ms = 5 + seed % 7 * 50;  // up to 305 ms each way, as over a satellite
        // Every fourth call is over one of the test channels instead.
        if (seed % 4 == 0) line = rig::test_channels[seed / 4 % std::size(rig::test_channels)].settings;
        Call call(line, "AT+FCLASS=2.0;+FCC=," + std::to_string(seed % 6), seed, options, options);
        start_fax_call(call);
        ASSERT_EQ(call.a.result(), "OK");
        call.a.send("AT+FDT\r");
        ASSERT_EQ(call.b.result(), "OK");

        for (const char end : {',', '.'}) {
            const std::string page = page_bytes(code_1d(sample_page(100, seed + end)));
            call.b.send("AT+FDR\r");
            if (end == '.') {
                ASSERT_EQ(call.a.result(), "OK");
                call.a.send("AT+FDT\r");
            }
            feed_page(call.a, page, end);
            accept_page(call.b);
            EXPECT_EQ(lines_in(take_shielded(call.b)), lines_in(page));
            ASSERT_EQ(call.b.result(), "OK");
        }
        EXPECT_EQ(call.b.command("AT+FDR"), "+FHS:00\nOK");
        EXPECT_EQ(lines_to_result(call.a), "+FHS:00\nOK");
    }
}

}  // namespace
