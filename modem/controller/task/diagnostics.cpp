/*
 * Keeps the record of the last call and prints it as tagged items. The rest of the controller
 * writes into pound_ud and the bits of diagnostic_modem_mode; a report walks the tables below, and
 * is_shown decides from those bits whether the call got far enough for an item to be printed.
 * pound_ud_init must run before a call's figures are written, since it resets nearly all of them.
 */
#include "modem/controller/task/diagnostics.h"

#include <algorithm>

#include "modem/controller/at/output.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/task/link_reports.h"

namespace k41::controller {
namespace {

using namespace diag_mode;

// When an item is shown.
enum class Shown : u8 { always, in_a_call, once_connected, with_protocol };

struct Item {
    u8 tag;
    u8 digits;
    Shown shown;
    u32 (*value)();
};

// One plain function for each member used, so that the tables can be constants and still read the
// value at the moment of printing. The cast lets counters and enum codes share one signature.
template <auto Member>
u32 field() {
    return static_cast<u32>(pound_ud.*Member);
}

using U = PoundUd;
using enum Shown;

// clang-format off
constexpr Item opening_items[] = {
    {0x00, 2, always,         [] { return u32{0x10}; }},  // the revision of this report
    {0x01, 2, always,         field<&U::call_setup_result>},
    {0x02, 2, always,         field<&U::multimedia_mode>},
    {0x03, 2, always,         field<&U::dte_interface_mode>},
};

// Separate from the opening items because the V.8 octets, tags 04 and 05, print between the two,
// which keeps the tags ascending. Items marked always print even before the first call: the
// termination cause, tag 60, is then 1.
constexpr Item call_items[] = {
    {0x10, 2, in_a_call,      field<&U::rx_level>},
    {0x11, 2, in_a_call,      field<&U::tx_level>},
    {0x12, 2, in_a_call,      field<&U::snr>},
    {0x13, 2, in_a_call,      field<&U::mse>},
    {0x14, 2, in_a_call,      field<&U::near_echo_loss>},
    {0x15, 2, in_a_call,      field<&U::far_echo_loss>},
    {0x16, 2, in_a_call,      field<&U::far_echo_delay>},
    {0x17, 4, in_a_call,      field<&U::round_trip_delay>},
    {0x18, 8, in_a_call,      field<&U::v34_info>},
    {0x20, 2, in_a_call,      field<&U::tx_carrier>},
    {0x21, 2, in_a_call,      field<&U::rx_carrier>},
    {0x22, 4, in_a_call,      field<&U::tx_symbol_rate>},
    {0x23, 4, in_a_call,      field<&U::rx_symbol_rate>},
    {0x24, 4, in_a_call,      field<&U::tx_carrier_hz>},
    {0x25, 4, in_a_call,      field<&U::rx_carrier_hz>},
    {0x26, 4, in_a_call,      field<&U::first_tx_rate>},
    {0x27, 4, in_a_call,      field<&U::first_rx_rate>},
    {0x30, 2, in_a_call,      field<&U::carrier_losses>},
    {0x31, 2, in_a_call,      field<&U::renegotiations>},
    {0x32, 2, in_a_call,      field<&U::retrains_requested>},
    {0x33, 2, in_a_call,      field<&U::retrains_granted>},
    {0x34, 4, in_a_call,      field<&U::last_tx_rate>},
    {0x35, 4, in_a_call,      field<&U::last_rx_rate>},
    {0x40, 2, in_a_call,      field<&U::protocol>},
    {0x41, 4, with_protocol,  field<&U::frame_size>},
    {0x42, 2, with_protocol,  field<&U::link_timeouts>},
    {0x43, 2, with_protocol,  field<&U::link_naks>},
    {0x44, 2, with_protocol,  field<&U::compression>},
    {0x45, 4, with_protocol,  field<&U::dictionary_size>},
    {0x50, 1, always,         field<&U::tx_flow_control>},
    {0x51, 1, always,         field<&U::rx_flow_control>},
    {0x52, 8, once_connected, field<&U::tx_characters>},
    {0x53, 8, once_connected, field<&U::rx_characters>},
    {0x54, 4, once_connected, field<&U::tx_characters_lost>},
    {0x55, 4, once_connected, field<&U::rx_characters_lost>},
    {0x56, 8, with_protocol,  field<&U::tx_frames>},
    {0x57, 8, with_protocol,  field<&U::rx_frames>},
    {0x58, 4, with_protocol,  field<&U::tx_frame_errors>},
    {0x59, 4, with_protocol,  field<&U::rx_frame_errors>},
    {0x60, 2, always,         field<&U::termination_cause>},
};
// clang-format on

bool is_shown(Shown shown) {
    // The ended phase counts for in_a_call and once_connected, so that the figures can still be
    // read after the hangup, while after_reset hides them. with_protocol ignores the phase and
    // looks only at the error_control bit.
    switch (shown) {
    case always: break;
    case in_a_call: return diagnostic_modem_mode & (connecting | connected | ended);
    case once_connected: return diagnostic_modem_mode & (connected | ended);
    case with_protocol: return diagnostic_modem_mode & error_control;
    }
    return true;
}

void pound_ud_output(u8 tag, const auto&... value) {
    output_info(text_of("DIAG <2A4D3263 ", h_to_a(tag), '=', value..., '>'), InfoForm::framed);
}

void output_quoted(u8 tag, const auto& value) { pound_ud_output(tag, '"', value, '"'); }
void output_octets(u8 tag, const DiagOctets& menu) { output_quoted(tag, HexOctets{{menu.octets.data(), menu.length}}); }

void output_items(std::span<const Item> items) {
    for (const Item& item : items) {
        // Keeps only the digits that will be printed: 2 digits give a shift of 24 and the mask
        // 0xFF, so 300 (0x12C) comes out as 2C. The width must be 1 to 8, since 0 would shift by
        // 32, which is undefined.
        const u32 digits_mask = ~0u >> (32 - 4 * item.digits);
        if (is_shown(item.shown)) pound_ud_output(item.tag, hex(item.value() & digits_mask, item.digits));
    }
}

void output_maker_items() {
    pound_ud_output(0xA0, "22:25:32");
    output_quoted(0xA1, "4.70.0.0");
    output_quoted(0xA2, dsp_version());
    pound_ud_output(0xAF, "0070");
    pound_ud_output(0xB0, "0002");
    pound_ud_output(0xB1, "0007");
    output_quoted(0xB2, "");
    output_quoted(0xB3, "");
    pound_ud_output(0xC0, hex(CurrentCountry.t35_code, 4));
    pound_ud_output(0xC1, hex(pound_ud.off_hook << 1 | 1, 4));
    pound_ud_output(0xD0, hex(pound_ud.seconds_online, 8));
    output_quoted(0xFE, "Orvex_Corp.");
    output_quoted(0xFF, "K41");
}

}  // namespace

// Octets past the ninth are dropped. Older octets beyond the new length stay in the array, so
// readers must go by length, as output_octets does.
void DiagOctets::assign(std::span<const u8> message) {
    length = std::min(message.size(), octets.size());
    std::copy_n(message.begin(), length, octets.begin());
}

// Pass one of the four phase bits: 0x21 (connecting, v8_used) with connected becomes 0x41.
void set_diagnostic_phase(u32 phase) { diagnostic_modem_mode = (diagnostic_modem_mode & ~phases) | phase; }

void pound_ud_init() {
    // The new record is built in full before it is assigned, so multimedia_mode can be carried
    // over from the old one. Members not named here return to their defaults.
    pound_ud = {.multimedia_mode = pound_ud.multimedia_mode,
                .tx_flow_control = raw(flow_cntrl_dte_by_dce),
                .rx_flow_control = raw(flow_cntrl_dce_by_dte)};
    // Assigning the whole word also drops v8_used and error_control, which set_diagnostic_phase
    // would keep.
    diagnostic_modem_mode = after_reset;
}

void init_extended_diagnostic_cmds() {
    pound_ud.off_hook = false;
    pound_ud.seconds_online = 0;
}

void diag_data_output() {
    output_items(opening_items);
    if (diagnostic_modem_mode & v8_used) {
        output_octets(0x04, pound_ud.v8_cm);
        output_octets(0x05, pound_ud.v8_jm);
    }
    output_items(call_items);
    output_maker_items();
}

void diag_protocol() {
    const bool lapm = system_status == DataLinkStatus::lapm_up, mnp = system_status == DataLinkStatus::mnp_up;
    pound_ud.protocol = lapm ? DiagProtocol::lapm : mnp ? DiagProtocol::mnp : DiagProtocol::none;
    pound_ud.compression = DiagCompression::none;
    // With neither protocol up, both codes stay at none and error_control is left as it was.
    if (!lapm && !mnp) return;
    diagnostic_modem_mode |= error_control;
    if (v42_read_info().compression != LinkCompression::none)
        pound_ud.compression = lapm ? DiagCompression::on_lapm : DiagCompression::on_mnp;
}

}  // namespace k41::controller
