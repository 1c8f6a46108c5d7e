// The copy-quality check: follows a page's T.4 codes as they pass, without building the image, and counts the lines
// that do not decode.
#pragma once

#include "modem/controller/fax/capabilities.h"

namespace k41::controller {

// As +FPTS numbers them; each is a T.30 response.
enum class PageStatus : u8 { mcf = 1, rtn, rtp, pin, pip };

struct PageStatistics {
    u16 lines = 0;
    u16 bad_lines = 0;
    u16 longest_bad_run = 0;
    u16 lost_bytes = 0;
};

// +FRQ. With both 0 the built-in limits hold.
struct QualityLimits {
    u8 good_percent = 0;
    u8 bad_run = 0;
};

PageStatus judge_page(const PageStatistics& page, QualityLimits limits);

class CopyQualityCheck {
public:
    constexpr CopyQualityCheck() = default;
    CopyQualityCheck(FaxCoding coding, u16 pixels_per_line, u32 line_byte_limit)
        : coding_(coding), pixels_per_line_(pixels_per_line), line_byte_limit_(line_byte_limit) {}

    bool feed(u8 byte);  // first bit in bit 0. False: a line has outrun the limit
    PageStatistics finish();

private:
    enum class Expect : u8 { first_eol, tag, run, mode, uncompressed, exit_colour, eol, nothing };

    struct Line {
        bool two_dimensional = false;
        bool has_codes = false;
        bool damaged = false;
        bool measurable = true;  // its runs must add up to the width
        bool black = false;
        u8 runs_left = 0;  // of a horizontal-mode pair
        u32 pixels = 0;
        u32 bytes = 0;
    };

    void feed_bit(bool one);
    void decode_run();
    void decode_mode();
    void start_uncompressed();
    void accept_code();
    void end_line();
    void tally(bool good);
    void count_bad_run();

    FaxCoding coding_ = FaxCoding::one_dimensional;
    u16 pixels_per_line_ = 0;
    u32 line_byte_limit_ = 0;

    Expect expect_ = Expect::first_eol;
    Line line_;
    u8 zeros_ = 0;
    u16 code_ = 1;  // the bits of the code so far, behind a leading 1

    PageStatistics page_;
    u16 bad_run_ = 0;      // not yet counted
    u16 empty_lines_ = 0;  // since the last with anything in it; at the page's end they are RTC
};

}  // namespace k41::controller
