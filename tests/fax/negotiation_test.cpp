// DIS and DCS against T.30's table, the copy-quality check against pages with known faults, and the hang-up codes.
#include "modem/controller/fax/copy_quality.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/session.h"
#include "tests/support/fax_host.h"
#include "tests/support/fax_page.h"

namespace {

using namespace k41::controller;
using test::CodedLines;

CapabilityField field(const std::string& hex) {
    const std::string bytes = test::octets(hex);
    return CapabilityField({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
}

std::string text(const CapabilityField& field) { return test::hex({field.octets().begin(), field.octets().end()}); }

TEST(Negotiation, TheDcsIsTheBestThatBothCanDo) {
    constexpr T30Parameters usual{.VR = 1, .BR = 5, .LN = 2};
    constexpr T30Parameters everything{1, 5, 4, 2, FaxCoding::t6, 1, 1, 0};
    const std::tuple<T30Parameters, const char*, const char*> cases[] = {
        {usual, "00 6E 78", "00 62 78"},
        {{.BR = 4}, "00 6E 78", "00 2A 70"},
        {{.BR = 1}, "00 06 70", "00 02 70"},  // V.29 alone
        {usual, "00 5E 34", "00 52 24"},      // V.33, B4, 10 ms when fine
        {{.BR = 3, .WD = 1, .DF = FaxCoding::two_dimensional, .ST = 7}, "00 CE 72", "00 86 41"},
        {everything, "00 EE F8 C6 87 80 10", "00 E2 F8 C6 85 80 10"},
        {everything, "00 EE 78 C6 87 80 10", "00 E2 78"},  // what the extend bit does not announce
        {everything, "00", "00 02 00"},
    };
    for (const auto& [offer, dis, dcs] : cases) {
        const T30Agreement agreed = fax2_accept_DIS_DTC(field(dis), offer);
        EXPECT_EQ(text(fax2_generate_DCS(agreed)), dcs) << dis;
        EXPECT_EQ(text(fax2_generate_DCS(fax2_accept_DCS(field(dcs)))), dcs);
    }
    EXPECT_EQ(text(fax2_generate_DIS_DTC(usual, {})), "00 6E 78");
    EXPECT_EQ(text(fax2_generate_DIS_DTC(everything, {true, false})), "00 ED F8 C6 87 80 10");
}

TEST(Negotiation, RatesFallBackAlongTheirFamilyToV27ter) {
    T30Agreement agreed = fax2_accept_DCS(field("00 22 70"));
    std::vector<int> codes;
    do codes.push_back(fax_rate(agreed.rate).page_code);
    while (agreed.step_down(0));
    EXPECT_EQ(codes, (std::vector{146, 122, 98, 74, 48, 24}));
}

// A coded line is filled out to the minimum scan time (T.4 3.2.3), counted in whole bytes at the page's rate. Where
// the time depends on the resolution, the longer one is kept to, which is never too short.
TEST(Negotiation, AShortLineLastsTheMinimumScanTime) {
    constexpr int ms_columns[] = {0, 5, 10, 20, 40};
    constexpr int column_of_ST[] = {0, 1, 2, 2, 3, 3, 4, 4};
    const std::pair<FaxRate, std::array<int, 5>> rows[] = {
        {FaxRate::v27_2400, {0, 2, 3, 6, 12}},    {FaxRate::v27_4800, {0, 3, 6, 12, 24}},
        {FaxRate::v17_7200, {0, 5, 9, 18, 36}},   {FaxRate::v29_9600, {0, 6, 12, 24, 48}},
        {FaxRate::v33_12000, {0, 8, 15, 30, 60}}, {FaxRate::v17_14400, {0, 9, 18, 36, 72}},
    };
    for (const auto& [rate, bytes] : rows) {
        for (u8 ST = 0; ST < 8; ++ST) {
            T30Agreement agreed;
            agreed.set_rate(rate);
            agreed.ST = ST;
            agreed.VR = ST % 2;
            EXPECT_EQ(agreed.minimum_line_bytes(), bytes[column_of_ST[ST]])
                << fax_rate(rate).bytes_per_second() * 8 << " bit/s, " << ms_columns[column_of_ST[ST]] << " ms";
        }
    }
}

// Lines, bad lines, the longest run of them, and the response.
std::array<int, 4> check(const std::string& bytes, FaxCoding coding = FaxCoding::one_dimensional) {
    CopyQualityCheck quality(coding, test::page_width, 3900);
    for (const char byte : bytes) EXPECT_TRUE(quality.feed(byte));
    const PageStatistics page = quality.finish();
    return {page.lines, page.bad_lines, page.longest_bad_run, k41::raw(judge_page(page, {}))};
}

TEST(CopyQuality, CountsBadLinesAndJudgesThePage) {
    constexpr int mcf = 1, rtn = 2, rtp = 3;
    struct Case {
        int lines, first_bad, bad, spacing;
        std::array<int, 4> expected;
    };
    for (const auto& [count, first_bad, bad, spacing, expected] : {
             Case{100, 0, 0, 1, {100, 0, 0, mcf}},
             {100, 10, 4, 1, {100, 4, 4, mcf}},
             {100, 0, 5, 7, {100, 5, 1, rtp}},
             {100, 10, 6, 2, {100, 6, 1, rtn}},
             {400, 10, 16, 1, {400, 16, 16, rtn}},
             {100, 70, 30, 1, {100, 30, 30, rtn}},  // bad to its end
         }) {
        CodedLines lines = test::code_1d(test::sample_page(count));
        for (int i = 0; i < bad; ++i)
            lines[first_bad + i * spacing] = test::code_1d({test::Row(test::page_width - 1)})[0];
        EXPECT_EQ(check("\xFF\xFF" + test::page_bytes(lines, bad) + test::random_bytes(50)), expected);
    }
    // Noise, and a page that is bad to its end, are never confirmed; a page of nothing but RTC has lost nothing.
    EXPECT_EQ(check(test::random_bytes(5000))[3], rtn);
    EXPECT_EQ(check(test::page_bytes({})), (std::array{0, 0, 0, mcf}));

    // In class 2.0 the host's limits replace the built-in ones, and there is no RTP.
    for (const auto& [lines, bad_lines, longest_run, limits, response] : {
             std::tuple{100, 5, 1, QualityLimits{}, rtp},
             {100, 5, 1, {50, 0}, rtn},
             {100, 40, 2, {50, 2}, mcf},
             {100, 51, 2, {50, 2}, rtn},
             {0, 0, 0, {50, 0}, mcf},
         }) {
        const PageStatistics page{u16(lines), u16(bad_lines), u16(longest_run)};
        EXPECT_EQ(k41::raw(judge_page(page, limits)), response) << lines << ' ' << bad_lines << ' ' << longest_run;
    }
}

TEST(CopyQuality, FollowsTwoDimensionalCodes) {
    CodedLines lines = test::code_2d(test::sample_page(200));
    EXPECT_EQ(check(test::page_bytes(lines, 3, true), FaxCoding::two_dimensional), (std::array{200, 0, 0, 1}));
    lines[5] =
        "0"
        "1"
        "0000001111"
        "0101"
        "0000001"
        "0"
        "1";  // a stretch of uncompressed pixels
    EXPECT_EQ(check(test::page_bytes(lines, 0, true), FaxCoding::uncompressed)[1], 0);
    EXPECT_EQ(check(test::page_bytes(lines, 0, true), FaxCoding::two_dimensional)[1], 1);
}

// Class 2 reads most statuses' digits as decimal, but not all of them.
TEST(HangupCodes, Class2HasItsOwnForSome) {
    const std::pair<u8, int> cases[] = {{0x00, 0},  {0x05, 1},  {0x11, 11}, {0x27, 27}, {0x3C, 20},
                                        {0x43, 43}, {0x6A, 50}, {0x91, 91}, {0x92, 94}, {0xA3, 103}};
    for (const auto& [status, code] : cases) {
        fax2.hangup_status = HangupStatus(status);
        EXPECT_EQ(class2_hangup_code(), code) << std::hex << int(status);
    }
    fax2 = {};
}

TEST(CopyQuality, GivesUpOnALineWithoutAnEnd) {
    CopyQualityCheck quality(FaxCoding::one_dimensional, test::page_width, 3900);
    int taken = 0;
    while (taken < 5000 && quality.feed(0)) ++taken;
    EXPECT_EQ(taken, 3900);
}

}  // namespace
