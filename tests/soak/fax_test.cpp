// Many fax calls, each with its own noise, timing and races.
#include <cstdio>

#include "rig/line/channels.h"
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"

namespace {

using namespace test;

// The receiver's report of a page: its line count and its bad lines, from "+FPS:" in hexadecimal.
struct PageReport {
    unsigned lines = 0, bad_lines = 0;
};

std::optional<PageReport> page_report(const std::string& lines) {
    const std::size_t at = lines.find("+FPS:");
    PageReport report;
    unsigned status;
    if (at == std::string::npos ||
        std::sscanf(lines.c_str() + at, "+FPS:%x,%x,%x", &status, &report.lines, &report.bad_lines) != 3)
        return std::nullopt;
    return report;
}

std::size_t lines_differing(const CodedLines& received, const CodedLines& sent) {
    std::size_t differing = 0;
    for (std::size_t k = 0; k < std::min(received.size(), sent.size()); ++k) differing += received[k] != sent[k];
    return differing;
}

TEST(FaxSoak, PagesCrossAtEveryRateWithAndWithoutErrorCorrection) {
    const rig::TestChannel& worst = *rig::test_channel("voice-grade-worst");
    for (unsigned seed = 1; seed <= 120 && !HasFailure(); ++seed) {
        const bool ecm = seed / 6 % 2;
        const ModemOptions options{.module = ecm ? "k41_ecm.so" : "k41.so", .shaken = true};
        rig::LineSettings line = default_line;
        line.loss_db = 6 + seed % 17;
        line.delay_ms = 5 + seed % 7 * 50;  // up to 305 ms each way, as over a satellite
        // Every fourth call is over one of the test channels instead.
        const rig::TestChannel* channel =
            seed % 4 ? nullptr : &rig::test_channels[seed / 4 % std::size(rig::test_channels)];
        if (channel) line = channel->settings;
        // Without error correction, the worst channel's distortion and clicks may spoil a line now and then at the
        // higher rates, as on a real line of its kind, and neither receiver nor sender can mend it: the page must
        // still arrive with all its lines, and its report must count the damage.
        const bool lines_may_be_damaged = channel == &worst && !ecm;
        Call call(line, "AT+FCLASS=2.0;+FCC=," + std::to_string(seed % 6), seed, options, options);
        start_fax_call(call);
        ASSERT_EQ(call.a.result(), "OK");
        call.a.send("AT+FDT\r");
        ASSERT_EQ(call.b.result(), "OK");

        for (const char end : {',', '.'}) {
            SCOPED_TRACE(testing::Message() << "page ending in " << end);
            const std::string page = page_bytes(code_1d(sample_page(100, seed + end)));
            call.b.send("AT+FDR\r");
            if (end == '.') {
                ASSERT_EQ(call.a.result(), "OK");
                call.a.send("AT+FDT\r");
            }
            feed_page(call.a, page, end);
            accept_page(call.b);
            const CodedLines sent = lines_in(page), received = lines_in(take_shielded(call.b));
            const std::string verdict = lines_to_result(call.b);
            ASSERT_TRUE(verdict.ends_with("OK")) << verdict;
            const std::optional<PageReport> report = page_report(verdict);
            ASSERT_TRUE(report) << verdict;

            const std::size_t damaged = lines_differing(received, sent);
            EXPECT_EQ(received.size(), sent.size());
            if (!ecm) {
                EXPECT_EQ(report->lines, sent.size());
            }
            if (lines_may_be_damaged) {
                // A wrong bit in a run's code puts every code after it out of step, so a damaged line is known.
                EXPECT_LE(report->bad_lines, damaged);
                EXPECT_EQ(report->bad_lines > 0, damaged > 0);
                if (damaged > 0) {
                    std::cout << "seed " << seed << ", " << worst.name << ": " << damaged << " of " << sent.size()
                              << " lines damaged, " << report->bad_lines << " reported\n";
                }
            } else {
                EXPECT_EQ(received, sent);
                EXPECT_EQ(report->bad_lines, 0u);
            }
        }
        EXPECT_EQ(call.b.command("AT+FDR"), "+FHS:00\nOK");
        EXPECT_EQ(lines_to_result(call.a), "+FHS:00\nOK");
    }
}

}  // namespace
