// Bits gather into a code until the code is found in the table for what is expected. EOL needs no table: nothing else
// has eleven zeros in a row.
#include "modem/controller/fax/copy_quality.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "modem/controller/fax/t4_codes.h"

namespace k41::controller {
namespace {

// RTC is six EOLs in a row. The first ends the last line, and each of the other five closes an
// empty one.
constexpr u16 empty_lines_in_rtc = 5;

// A code's bits behind a leading 1, which keeps "01" apart from "001".
constexpr u16 key_of(std::string_view code) {
    // "01" gives 5 and "001" gives 9.
    u16 key = 1;
    for (char bit : code) key = key << 1 | (bit == '1');
    return key;
}

constexpr u16 key_limit = 2 << t4::longest_code;
constexpr i8 no_code = -1;

// From a key to the code's place in T.4's list.
constexpr auto make_lookup(const auto& colour_codes) {
    std::array<i8, key_limit> lookup;
    lookup.fill(no_code);
    i8 index = 0;
    for (std::string_view code : colour_codes) lookup[key_of(code)] = index++;
    for (std::string_view code : t4::extended_codes) lookup[key_of(code)] = index++;
    return lookup;
}

// The decoder takes a code at its first match, so no code may begin another. Shifting a key right
// drops its last bit and so visits each prefix in turn. The count catches equal codes, which would
// share one slot.
constexpr bool is_prefix_free(const std::array<i8, key_limit>& lookup) {
    int codes = 0;
    for (u16 key = 1; key < key_limit; ++key) {
        if (lookup[key] == no_code) continue;
        ++codes;
        for (u16 prefix = key >> 1; prefix != 0; prefix >>= 1)
            if (lookup[prefix] != no_code) return false;
    }
    return codes == t4::white_codes.size() + t4::extended_codes.size();
}

constexpr auto white_lookup = make_lookup(t4::white_codes);
constexpr auto black_lookup = make_lookup(t4::black_codes);
static_assert(is_prefix_free(white_lookup) && is_prefix_free(black_lookup));

// Truncated. A page without lines has lost none of them, unless some were bad.
int good_percentage(const PageStatistics& page) {
    if (page.lines == 0) return page.bad_lines == 0 ? 100 : 0;
    // 189 good lines of 199 are 94 percent, not 95.
    return (page.lines - page.bad_lines) * 100 / page.lines;
}

}  // namespace

bool CopyQualityCheck::feed(u8 byte) {
    for (int bit = 0; bit < 8; ++bit) feed_bit(byte >> bit & 1);
    return expect_ == Expect::eol || expect_ == Expect::nothing || ++line_.bytes <= line_byte_limit_;
}

void CopyQualityCheck::feed_bit(bool one) {
    constexpr u8 zeros_in_exit_code = 6;
    if (expect_ == Expect::nothing) return;
    // The cap keeps any length of fill from overflowing the counter. EOL is tested before the
    // state, so it ends a line even in the midst of a code or after damage.
    const u8 zeros_before = std::exchange(zeros_, one ? 0 : std::min(zeros_ + 1, t4::eol_zeros));
    if (one && zeros_before == t4::eol_zeros) return end_line();

    switch (expect_) {
    case Expect::tag:
        line_.two_dimensional = !one;
        expect_ = one ? Expect::run : Expect::mode;
        return;
    case Expect::uncompressed:
        if (one && zeros_before >= zeros_in_exit_code) expect_ = Expect::exit_colour;
        return;
    case Expect::exit_colour:
        line_.black = one;
        expect_ = line_.two_dimensional ? Expect::mode : Expect::run;
        return;
    case Expect::run:
    case Expect::mode: break;
    default: return;
    }

    // Zeros alone may be fill, however many; anything else is no code once it is this long.
    if (code_ >= key_limit / 2) {
        if (!one && std::has_single_bit(code_)) return;
        line_.damaged = true;
        // The boundaries between codes are lost here, so the rest of the line is skipped up to the
        // next EOL.
        expect_ = Expect::eol;
        return;
    }
    code_ = code_ << 1 | one;
    expect_ == Expect::run ? decode_run() : decode_mode();
}

void CopyQualityCheck::accept_code() {
    code_ = 1;
    line_.has_codes = true;
}

void CopyQualityCheck::start_uncompressed() {
    // In any other coding the bits stay in code_, and the line ends up damaged or cut short.
    if (coding_ != FaxCoding::uncompressed) return;
    accept_code();
    line_.measurable = false;
    expect_ = Expect::uncompressed;
}

void CopyQualityCheck::decode_run() {
    if (code_ == key_of("000000001111")) return start_uncompressed();
    const i8 index = (line_.black ? black_lookup : white_lookup)[code_];
    if (index == no_code) return;
    accept_code();
    line_.pixels += t4::run_length(index);
    // A make-up code leaves the colour alone, since a terminating code must follow: a run of 100
    // is 64 + 36 and changes colour once.
    if (index >= t4::terminating_codes) return;
    line_.black = !line_.black;
    if (line_.two_dimensional && --line_.runs_left == 0) expect_ = Expect::mode;
}

// T.4 table 4.
void CopyQualityCheck::decode_mode() {
    switch (code_) {
    case key_of("1"):  // vertical modes
    case key_of("011"):
    case key_of("010"):
    case key_of("000011"):
    case key_of("000010"):
    case key_of("0000011"):
    case key_of("0000010"): line_.black = !line_.black; return accept_code();
    case key_of("0001"): return accept_code();  // pass mode
    case key_of("001"):                         // horizontal mode
        line_.runs_left = 2;
        expect_ = Expect::run;
        return accept_code();
    case key_of("0000001111"): return start_uncompressed();
    }
}

void CopyQualityCheck::end_line() {
    // Zeros alone in code_ belong to the EOL or to fill. Another 1 behind the marker, or a
    // horizontal mode short of a run, means that the line stopped within a code or a pair.
    const bool cut_short = !std::has_single_bit(code_) || line_.runs_left != 0;
    if (line_.has_codes || line_.damaged || cut_short) {
        // Vertical and pass modes give no lengths, so only one-dimensional lines can be measured.
        const bool right_width = line_.two_dimensional || !line_.measurable || line_.pixels == pixels_per_line_;
        tally(!line_.damaged && !cut_short && right_width);
    } else if (expect_ != Expect::first_eol) {
        ++empty_lines_;
    }
    line_ = {};
    code_ = 1;
    expect_ = coding_ == FaxCoding::one_dimensional ? Expect::run : Expect::tag;
    // Empty lines ahead of the first line with content do not end the page.
    if (empty_lines_ >= empty_lines_in_rtc && page_.lines + bad_run_ != 0) expect_ = Expect::nothing;
}

// Empty lines that turn out not to be the page's end are lines that were lost.
void CopyQualityCheck::tally(bool good) {
    bad_run_ += std::exchange(empty_lines_, 0);
    if (!good) return void(++bad_run_);
    // A good line closes the bad run before it is counted itself: one bad line, two empty and a
    // good one make 4 lines, 3 of them bad, with a longest run of 3.
    count_bad_run();
    ++page_.lines;
}

void CopyQualityCheck::count_bad_run() {
    page_.lines += bad_run_;
    page_.bad_lines += bad_run_;
    page_.longest_bad_run = std::max(page_.longest_bad_run, std::exchange(bad_run_, 0));
}

PageStatistics CopyQualityCheck::finish() {
    // A last line without its EOL is closed here. Empty lines at the very end are left uncounted.
    if (expect_ != Expect::nothing) end_line();
    count_bad_run();
    return page_;
}

PageStatus judge_page(const PageStatistics& page, QualityLimits limits) {
    constexpr QualityLimits built_in{95, 15};
    constexpr u16 bad_lines_without_retraining = 4;
    const bool host_has_chosen = limits.good_percent != 0 || limits.bad_run != 0;
    if (!host_has_chosen) limits = built_in;

    // A page exactly at a limit passes. If the host sets only good_percent, bad_run stays 0 and
    // one bad line is enough for rtn.
    if (good_percentage(page) < limits.good_percent || page.longest_bad_run > limits.bad_run) return PageStatus::rtn;
    // Under the built-in limits 5 bad lines of 200 give 97 percent and rtp, while 4 give mcf.
    return !host_has_chosen && page.bad_lines > bad_lines_without_retraining ? PageStatus::rtp : PageStatus::mcf;
}

}  // namespace k41::controller
