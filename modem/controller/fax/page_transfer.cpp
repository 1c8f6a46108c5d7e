// Phase C without error correction: the page between the host and the line, in both directions.
#include <bit>

#include "modem/common/dle.h"
#include "modem/common/ring.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/fax/host.h"
#include "modem/controller/fax/page_from_host.h"
#include "modem/controller/fax/page_to_host.h"
#include "modem/controller/fax/reports.h"
#include "modem/controller/fax/sender.h"
#include "modem/controller/fax/session.h"
#include "modem/controller/fax/signalling.h"
#include "modem/controller/fax/t4_codes.h"
#include "modem/controller/task/modem_task.h"

namespace k41::controller {
namespace {

using enum FaxResult;

// ---- Sending.

// Collects one coded line. It is let go only when it is whole, and without the byte that completes its EOL: whenever
// the host is late, the zeros that the pump then sends fall inside an EOL, where T.4 allows fill.
class ScanLine {
public:
    void add(u8 byte) {
        const bool completes_eol = byte != 0 && zeros_ + std::countr_zero(byte) >= t4::eol_zeros;
        zeros_ = byte == 0 ? std::min(zeros_ + 8, t4::eol_zeros) : std::countl_zero(byte);
        if (completes_eol) {
            pad();
            release();
        }
        bytes_.push(byte);
        if (bytes_.room() == longest_padding) release();  // a host that sends no EOL gets no protection
    }

    void release() { released_ = bytes_.size(); }

    // False while the line port has no room for the rest of what has been released.
    bool send() {
        for (; released_ != 0 && fax_line_to_free() != 0; --released_) fax_line_to_char(bytes_.pop());
        return released_ == 0;
    }

private:
    static constexpr int longest_padding = 80;

    // The EOLs of RTC follow one another without fill.
    void pad() {
        const bool empty = bytes_.size() <= 1 || (bytes_.size() == 2 && bytes_[1] == 0);
        while (!empty && bytes_.size() <= fax2.negotiated.minimum_line_bytes()) bytes_.push(0);
    }

    Ring<u8, 1370 + longest_padding> bytes_;
    int released_ = 0;
    int zeros_ = 0;
};

constinit ScanLine fax2_scan_array;

FaxResult finish_sending() { return transmission_is_over() ? learn_post_page(fax2_phaseD_transmit) : waiting; }

// A class 2.0 host sends RTC itself.
FaxResult end_sent_page() {
    if (!fax2_scan_array.send() || fax_line_to_free() < rtc_bytes.size()) return waiting;
    if (!in_class2_0())
        for (u8 byte : rtc_bytes) fax_line_to_char(byte);
    return t30_go_to(finish_sending);
}

FaxResult send_page() {
    while (fax2_scan_array.send()) {
        const auto byte = read_host_page(dte_from_free() + fax_line_to_free());
        if (!byte) break;
        fax2_scan_array.add(*byte);
    }
    if (!host_page_has_ended()) return waiting;
    fax2_scan_array.release();
    return t30_go_to(end_sent_page);
}

// ---- Receiving.

constexpr Duration longest_line = 13_s;  // T.4 3.2

constinit CopyQualityCheck quality;
bool page_has_begun = false;

unsigned bytes_waiting() { return fax_line_from_num() + dte_to_num(); }

// False: a line has no end. A page begins with an EOL, so whole bytes of marks before it are the line's idle.
bool pass_received_bytes() {
    constexpr u8 marks = 0xFF;
    while (fax_line_from_num() != 0 && host_has_room()) {
        const u8 byte = fax_line_from_char();
        if (!page_has_begun && byte == marks) continue;
        page_has_begun = true;
        if (fax2_settings.check_quality && !quality.feed(byte)) return false;
        write_page_byte(byte);
    }
    return true;
}

FaxResult end_received_page() {
    close_host_page();
    if (fax2_settings.check_quality) {
        fax2.statistics = quality.finish();
        fax2.page_status = judge_page(fax2.statistics, in_class2_0() ? fax2_settings.quality_limits : QualityLimits{});
    }
    fax2.statistics.lost_bytes = fax_line_lost_chars();
    report_received_page();
    return await_command();
}

FaxResult receive_page() {
    constexpr unsigned bytes_per_fill_level = 128, nearly_empty = 9;
    if (!check_CD()) close_fax_line();
    const HostState host = poll_receiving_host(bytes_waiting() / bytes_per_fill_level);
    if (host == HostState::cancelled) return disconnect(HangupStatus::aborted_by_host);
    if (host == HostState::not_ready) return waiting;

    if (!pass_received_bytes()) return disconnect(HangupStatus::endless_line);
    if (in_class2_0() && bytes_waiting() <= nearly_empty && fax_dte_flowed_on()) write_dle_command(host_char::ready);
    const bool carrier_has_gone = !fax_receiver_is_open(fax_rate(fax2.negotiated.rate).page_code);
    return carrier_has_gone && fax_line_from_num() == 0 ? end_received_page() : waiting;
}

}  // namespace

FaxResult fax2_phaseC_transmit() {
    if (!transmitter_is_ready(fax_rate(fax2.negotiated.rate).page_code, FaxFraming::bytes)) return waiting;
    fax2_scan_array = {};
    invite_host_page();
    return t30_go_to(send_page);
}

FaxResult fax2_phaseC_receive() {
    const T30Agreement& agreed = fax2.negotiated;
    quality = CopyQualityCheck(agreed.DF, agreed.pixels_per_line(),
                               longest_line.at(fax_rate(agreed.rate).bytes_per_second()));
    page_has_begun = false;
    open_host_page();
    return t30_go_to(receive_page);
}

}  // namespace k41::controller
