// Every report is a name and a value between line ends.
#include "modem/controller/fax/reports.h"

#include "modem/common/bytes.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/session.h"

namespace k41::controller {
namespace {

struct ReportName {
    std::string_view class2;
    std::string_view class2_0;
};

void begin_report(ReportName name) { write_to_host(text_of("\r\n", in_class2_0() ? name.class2_0 : name.class2)); }

void write_report(ReportName name, std::string_view value = {}) {
    begin_report(name);
    write_to_host(text_of(value, "\r\n"));
}

// Class 2.0 has a switch for each kind of report, chosen here by a pointer to its member. In class
// 2 the switches are not consulted, and the report goes out.
bool wanted(u8 FaxReporting::*kind) { return !in_class2_0() || fax2_settings.reporting.*kind; }

void end_with_octets(std::span<const u8> octets, bool reversed = false) {
    std::string_view separator;
    // The first octet gets the empty separator and the later ones a space. With `reversed`, the
    // bits of each octet are mirrored, so 0x01 is written as 0x80.
    for (u8 octet : octets)
        write_to_host(text_of(std::exchange(separator, " "), h_to_a(reversed ? reverse_bits(octet, 8) : octet)));
    write_to_host("\r\n");
}

// An identity is sent last character first. It comes from the far end, and must not be able to forge a response.
void report_identity(ReportName name, const FaxHdlcFrame& frame) {
    if (!wanted(&FaxReporting::identities)) return;
    const std::span<const u8> field = t30::information_of(frame);
    Text identity = text_of('"');
    // Runs from the last octet used down to 0, so a field holding "321" is reported as "123". A
    // longer field is cut to identity_size, and an empty one gives a pair of quotes.
    for (size_t i = std::min(field.size(), Class2Settings::identity_size); i-- > 0;) {
        const auto c = static_cast<char>(field[i]);
        // A quote would close the string early, and a control character could start a new line, so
        // both become spaces.
        identity << (is_printable(c) && c != '"' ? c : ' ');
    }
    write_report(name, identity << '"');
}

void report_non_standard(ReportName name, const FaxHdlcFrame& frame) {
    if (!wanted(&FaxReporting::non_standard)) return;
    begin_report(name);
    end_with_octets(t30::information_of(frame));
}

// A count of 26 is written 26 in class 2, but in hexadecimal, as 1A, in class 2.0.
Digits count(u16 value) { return in_class2_0() ? hex(value, 0) : decimal(value, 0); }

// From a hang-up status to the class 2 code. Mostly the same digits, read as decimal (0x52 is 52, 0xA1 is 101); where
// class 2 has no code of its own, the status gets the first code of its phase.
constexpr auto fax2_error_translate_table = [] {
    struct Codes {
        // Both ends of the range belong to it, and the codes count up with the statuses unless
        // one_code is set.
        u8 first_status, last_status, first_code;
        bool one_code = false;  // for the whole range
    };
    // Indexed by the upper hexadecimal digit of the status, from 0 to A.
    constexpr u8 phase_first_codes[] = {0, 10, 20, 20, 40, 50, 50, 70, 70, 90, 100};
    constexpr Codes own_codes[] = {
        {0x00, 0x03, 0},  {0x04, 0x05, 1, true}, {0x10, 0x11, 10}, {0x20, 0x28, 20},
        {0x40, 0x40, 40}, {0x43, 0x43, 43},      {0x50, 0x58, 50}, {0x70, 0x74, 70},
        {0x90, 0x91, 90}, {0x92, 0x92, 94},      {0x93, 0x93, 93}, {0xA0, 0xA3, 100},
    };
    // The size follows from the highest status, 0xA3, which gives 164 entries. A new status above
    // it must take its place here, or class2_hangup_code() would read past the end.
    std::array<u8, raw(HangupStatus::interrupt_refused) + 1> table{};
    // Fills the whole table first, so that a status outside the ranges below still has the code of
    // its phase: 0x42 is in none of them and gets 40.
    for (size_t status = 0; status < table.size(); ++status) table[status] = phase_first_codes[status / 16];
    // Then the ranges overwrite their entries: 0x57 lies 7 above 0x50 and gets 50 + 7 = 57, while
    // 0x04 and 0x05 both get 1.
    for (const Codes& codes : own_codes)
        for (int status = codes.first_status; status <= codes.last_status; ++status)
            table[status] = codes.first_code + (codes.one_code ? 0 : status - codes.first_status);
    return table;
}();

}  // namespace

void report_event(FaxEvent event) {
    // Indexed by FaxEvent, so the order must be that of the enumerators.
    constexpr ReportName names[] = {{"+FCON", "+FCO"}, {"+FPOLL", "+FPO"}, {"+FCFR", "+FCFR"}, {"+FVOICE", "+FVO"}};
    write_report(names[raw(event)]);
}

void report_remote_capabilities(Fcf frame) {
    if (!wanted(&FaxReporting::remote_capabilities)) return;
    write_report(frame == Fcf::dis ? ReportName{"+FDIS:", "+FIS:"} : ReportName{"+FDTC:", "+FTC:"},
                 parameter_list(fax2_translate_DIS_DTC(fax2.remote)));
}

void report_negotiated() {
    if (wanted(&FaxReporting::negotiated)) write_report({"+FDCS:", "+FCS:"}, parameter_list(fax2.negotiated));
}

void report_optional_frame(const FaxHdlcFrame& frame) {
    switch (t30::fcf_of(frame)) {
    case Fcf::csi: return report_identity({"+FCSI:", "+FCI:"}, frame);
    case Fcf::tsi: return report_identity({"+FTSI:", "+FTI:"}, frame);
    case Fcf::cig: return report_identity({"+FCIG:", "+FPI:"}, frame);
    case Fcf::nsf: return report_non_standard({"+FNSF:", "+FNF:"}, frame);
    case Fcf::nss: return report_non_standard({"+FNSS:", "+FNS:"}, frame);
    case Fcf::nsc: return report_non_standard({"+FNSC:", "+FNC:"}, frame);
    default: return;
    }
}

void report_received_page() {
    const PageStatistics& page = fax2.statistics;
    write_report({"+FPTS:", "+FPS:"}, comma_list(fax2.page_status, count(page.lines), count(page.bad_lines),
                                                 count(page.longest_bad_run), count(page.lost_bytes)));
}

void report_sent_page() {
    // In class 2.0 nothing is written: the host learns of a bad page from the ERROR that
    // ask_host() returns.
    if (!in_class2_0()) write_report({"+FPTS:", ""}, text_of(fax2.page_status));
}

void report_post_page() { write_report({"+FET:", "+FET:"}, text_of(fax2.post_page)); }

void report_hangup_status() {
    // Class 2.0 gets the status itself in hexadecimal, class 2 the translated code in decimal:
    // invalid_post_page is A1 in one and 101 in the other.
    write_report({"+FHNG:", "+FHS:"},
                 in_class2_0() ? text_of(h_to_a(fax2.hangup_status)) : text_of(class2_hangup_code()));
}

void report_raw_frame(const FaxHdlcFrame& frame) {
    write_to_host("+FHR:");
    end_with_octets(frame.frame(), fax2_settings.frames_reversed());
}

// The values carry no names, so the host tells them apart by this order.
Text parameter_list(const T30Parameters& p) { return comma_list(p.VR, p.BR, p.WD, p.LN, p.DF, p.EC, p.BF, p.ST); }

u8 class2_hangup_code() { return fax2_error_translate_table[raw(fax2.hangup_status)]; }

}  // namespace k41::controller
