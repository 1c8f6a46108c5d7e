/*
 * Turns the state of the link into text: the history of a call's negotiation and the answers to
 * the information commands. Events are put into a small ring with a time stamp as they happen, and
 * are printed later as intervals between neighbours. The other reports mix shared controller
 * variables with values fetched from the DSP at the moment of printing, so they show the present
 * state and not that of the logged events. The reports build their lines as Text or with hprintf
 * and hand them to the AT output.
 */
#include "modem/controller/task/link_reports.h"

#include <algorithm>

#include "modem/common/bytes.h"
#include "modem/common/fixed_point.h"
#include "modem/common/ring.h"
#include "modem/controller/at/output.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/line_measurements.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

// One event of the log. The text is zero-filled on creation, and since at most 71 of its 72
// characters are ever copied in, it stays zero-terminated.
struct LogEntry {
    u32 time_ms = 0;
    std::array<char, 72> text{};
};

Ring<LogEntry, 19> global_negotiate_log;

// Indexed by the raw value of Modulation, so the order must follow that enum. The "Unknown"
// entries at 19 to 21 hold places: removing them would shift X2, V90 and V92 from 22, 23 and 24.
constexpr std::string_view modulation_names[] = {
    "BELL_103", "BELL_212", "V21",     "V21_CHAN2", "V23_ADX", "V23_HDX", "V22", "V22BIS", "V27_SHORT",
    "V27_LONG", "V27_TER",  "V29",     "V32",       "V32_TCM", "V17",     "V33", "V32BIS", "V34_SYM",
    "V34",      "Unknown",  "Unknown", "Unknown",   "X2",      "V90",     "V92",
};

// An active V.92 PCM link takes precedence over the negotiated modulation. A value past the
// table's end yields "Unknown" instead of reading beyond it.
std::string_view modulation_name() {
    const Modulation modulation = V92_PCM_Active ? Modulation::v92 : modulation_mode_negotiated;
    return raw(modulation) < std::size(modulation_names) ? modulation_names[raw(modulation)] : "Unknown";
}

// Depends on modem_status as it stands at the call, so a log entry must be made after the status,
// modulation and rates are updated. The rates appear for a connected pump alone.
Text FormatConnectInfo() {
    switch (modem_status) {
    case PumpStatus::idle: return text_of("Idle");
    case PumpStatus::connected:
        return text_of("Connected ", modulation_name(), " TX=", tx_bit_rate, " RX=", rx_bit_rate);
    case PumpStatus::retraining: return text_of("Retraining");
    case PumpStatus::disconnected: return text_of("Dropping");
    case PumpStatus::renegotiating: return text_of("Renegotiating");
    default: return text_of("Other");
    }
}

void print_line(const auto&... pieces) { output_info(text_of(pieces...), InfoForm::line); }

void NegotiateLogOutput() {
    for (int i = 0; i < global_negotiate_log.size(); ++i) {
        const LogEntry& entry = global_negotiate_log[i];
        // The first entry is compared with itself and so shows 0. Entries at 1000, 1250 and 4250
        // ms print 0, 250 and 3000. The subtraction is unsigned, so it stays right when the tick
        // count wraps between two entries.
        const u32 interval_ms = entry.time_ms - global_negotiate_log[std::max(i - 1, 0)].time_ms;
        print_line('[', decimal(interval_ms, 10, ' '), "] ", entry.text.data());
    }
}

void FormatPCMSignature() {
    const auto bytes = ask_dsp(Command(DpCommandId::get_pcm_info)).payload;
    const auto at = [&](int index) { return h_to_a(bytes[index]); };
    // The bytes are printed from the highest index down, because the values arrive with their low
    // byte first.
    print_line("PCM Signature: ", at(3), ',', at(2), ',', at(1), ',', at(0));
    print_line("Timing Offset       : ", at(5), at(4));
    print_line("Sqrint              : ", at(7), at(6));
}

void print_failed_command(const CramMailbox& command) {
    Text line = text_of("DSP NR:");
    // Stops at the header plus the command's own length, so unused mailbox bytes are not shown.
    for (u8 byte : bytes_of(command).first(mailbox_header_size + command.length)) line << ' ' << h_to_a(byte);
    print_line(line);
}

// The options that one end asked of the other in its MP sequence.
struct MpOptions {
    u16 word;

    // Bits 10 and 11 select the code: 0 gives 16 states, 1 gives 32, and 2 gives 64. The minimum
    // makes 3 read as 64 too, not 128.
    int trellis_states() const { return 16 << std::min(word >> 10 & 3, 2); }
    // The space after "NO" gives both answers the same width, which keeps the second column in
    // line.
    const char* nonlinear() const { return word & 1 << 13 ? "YES" : "NO "; }
    const char* shaping() const { return word & 1 << 14 ? "Exp" : "Min"; }
};

}  // namespace

void NegotiateLogClear() {
    global_negotiate_log.clear();
    retrain_count = reneg_count = 0;
}

void NegotiateLogAdd(std::string_view text) {
    LogEntry entry{RTS_Get_Ticks()};
    std::copy_n(text.begin(), std::min(text.size(), entry.text.size() - 1), entry.text.begin());
    // A full ring gives up its oldest entry first. The entry that then leads the log prints an
    // interval of 0.
    if (global_negotiate_log.full()) global_negotiate_log.drop(1);
    global_negotiate_log.push(entry);
}

void log_connect_info() { NegotiateLogAdd(FormatConnectInfo()); }

void modem_get_pcm_info(bool verbose) {
    if (verbose) output_send_cr_lf();
    print_line("Connection Status: ", FormatConnectInfo());
    print_line("Connection Number : ", ConnectionCounter);
    if (modem_status == PumpStatus::connected && modulation_mode_negotiated == Modulation::v90) FormatPCMSignature();
    print_line("Retrains : ", retrain_count);
    print_line("Renegs   : ", reneg_count);
    // A failed command is reported once: the reset after printing empties it, so the next report
    // leaves it out unless another has failed since.
    if (MT_DSP_Error) print_failed_command(*MT_DSP_Error);
    MT_DSP_Error.reset();
    NegotiateLogOutput();
}

void modem_print_v34_info() {
    // The far end's MP sequence describes what it asked of this transmitter, so it fills the TX
    // column, and this end's own sequence fills the RX column.
    const MpOptions tx{reply_word(ReadDspMem(DspMem::far_mp), 0)}, rx{reply_word(ReadDspMem(DspMem::own_mp), 0)};
    // Integer scaling by 3/1024, rounded towards zero: a raw 10240 prints as 30.
    const int probe_snr = reply_word(ReadDspMem(DspMem::probe_snr), 0) * 3 / 1024;
    const auto offsets = ReadDspMem(DspMem::probe_offsets).payload;
    const i32 probe_frequency_offset = wrap32(load_le32(&offsets[0])) * 20;
    const i32 probe_timing_offset = -wrap32(load_le32(&offsets[4]));
    // Scales the measurement by the symbol rate, with the sign turned round. A measured -2048 at
    // 3200 baud gives 2048 * 3200 / 65536 = 100, which is 1 Hz in the report's hundredths.
    const i32 frequency_offset = -measured_frequency_offset * static_cast<i32>(pound_ud.rx_symbol_rate) / 65536;
    const PoundUd& ud = pound_ud;

    PutString("\r\nOrvex Software Modem Physycal Link Diagnostic\r\n\r\n");
    PutString("Modulation  V34       :    TX/P2       RX/P4\r\n");
    hprintf("Baud rate, baud       :    %d          %d\r\n", ud.tx_symbol_rate, ud.rx_symbol_rate);
    hprintf("Carrier, Hz           :    %d          %d\r\n", ud.tx_carrier_hz, ud.rx_carrier_hz);
    hprintf("Start bit rate, bps   :    %d         %d\r\n", ud.first_tx_rate, ud.first_rx_rate);
    hprintf("Final bit rate, bps   :    %d         %d\r\n", ud.last_tx_rate, ud.last_rx_rate);
    hprintf("Trellis codec         :    %d            %d\r\n", tx.trellis_states(), rx.trellis_states());
    hprintf("Nonlinear codec       :    %s           %s\r\n", tx.nonlinear(), rx.nonlinear());
    hprintf("Constellation type    :    %s           %s\r\n", tx.shaping(), rx.shaping());
    hprintf("Signal level, -dBm    :    %d            %d\r\n", ud.tx_level, ud.rx_level);
    hprintf("SNR, -dBm             :    %d            %d\r\n", probe_snr, ud.snr);
    hprintf("Frequency offset,.01Hz:    %4d         %d\r\n", probe_frequency_offset, frequency_offset);
    hprintf("Timing offset, ppm    :    %4d         %4d\r\n", probe_timing_offset, measured_timing_offset_ppm);
    hprintf("Round trip delay, ms  :    %d\r\n", ud.round_trip_delay);
    hprintf("Near echo loss, -dBm  :    %d\r\n", ud.near_echo_loss);
    hprintf("Far echo loss, -dBm   :    %d\r\n", ud.far_echo_loss);
}

Text dsp_version() {
    const CramMailbox& reply = ask_dsp(Command(DpCommandId::get_version));
    return text_of(reply_word(reply, 0), '.', reply_word(reply, 1), '.', reply_word(reply, 2), '.',
                   reply_word(reply, 3));
}

void modem_display_dsp_version() { print_line("\nDSP Software Version : ", dsp_version()); }

void display_peek_data(u32 address, std::span<const u8, 16> words) {
    Text line = text_of(hex(address, 8), ":  ");
    // Steps by two bytes because each word takes two. The fixed span of 16 bytes makes this eight
    // words exactly.
    for (std::size_t at = 0; at < words.size(); at += 2) line << hex(load_le16(&words[at]), 4) << ' ';
    output_info(line, InfoForm::opening);
}

}  // namespace k41::controller
