// Result codes in their verbal and numeric forms, the reports ahead of CONNECT, and free text.
#include "modem/controller/at/output.h"

#include <algorithm>

#include "modem/controller/at/events.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/indicators.h"
#include "modem/services/persistence.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

// Turns result codes and free text into characters for the terminal. A message event reaches the
// handler for the current ACU state, which calls output_result; that drops silent codes and picks
// the numeric, verbal or CONNECT form. The text then passes through output_info, which adds the
// framing, and send_char, which waits for room. output_info sets result_message_sent, and
// finish_result uses it to wait for the transmitter before speed or input is touched. On line, the
// handler also has to borrow the terminal and hand it back.
struct ResultText {
    AcuResultCode code;
    std::string_view text;
};

// clang-format off
constexpr ResultText out_put[] = {
    {AcuResultCode::ok,                 "OK"},
    {AcuResultCode::connect,            "CONNECT"},
    {AcuResultCode::ring,               "RING"},
    {AcuResultCode::no_carrier,         "NO CARRIER"},
    {AcuResultCode::error,              "ERROR"},
    {AcuResultCode::no_dialtone,        "NO DIALTONE"},
    {AcuResultCode::busy,               "BUSY"},
    {AcuResultCode::no_answer,          "NO ANSWER"},
    {AcuResultCode::delayed_call,       "DELAYED CALL"},
    {AcuResultCode::blacklisted,        "BLACKLISTED"},
    {AcuResultCode::fax_carrier_error,  "+FCERROR"},
    {AcuResultCode::ringback,           "RINGBACK"},
    {AcuResultCode::cadence_on,         "CPON="},
    {AcuResultCode::cadence_off,        "CPOF="},
    {AcuResultCode::ring_on_time,       "DRON="},
    {AcuResultCode::ring_off_time,      "DROF="},
    {AcuResultCode::dr_none,            "+DR: NONE"},
    {AcuResultCode::dr_v42bis_receive,  "+DR: V42B RD"},
    {AcuResultCode::dr_v42bis_transmit, "+DR: V42B TD"},
    {AcuResultCode::dr_v42bis,          "+DR: V42B"},
    {AcuResultCode::er_none,            "+ER: NONE"},
    {AcuResultCode::er_lapm,            "+ER: LAPM"},
    {AcuResultCode::er_mnp,             "+ER: ALT"},
    {AcuResultCode::dr_v44_receive,     "+DR: V44 RD"},
    {AcuResultCode::dr_v44_transmit,    "+DR: V44 TD"},
    {AcuResultCode::dr_v44,             "+DR: V44"},
    {AcuResultCode::dr_mnp5,            "+DR: ALT"},
    {AcuResultCode::line_in_use,        "LINE IN USE"},
    {AcuResultCode::line_unavailable,   "LINE UNAVAILABLE"},
    {AcuResultCode::digital_line,       "DIGITAL LINE DETECTED"},
    {AcuResultCode::ring_a,             "RINGA"},
    {AcuResultCode::ring_b,             "RINGB"},
    {AcuResultCode::ring_c,             "RINGC"},
    {AcuResultCode::ring_d,             "RINGD"},
};

// By Modulation.
constexpr std::string_view mode_table[] = {
    "BELL103", "BELL212", "V21", "V21CHAN2", "V23C", "V23S", "V22", "V22B", "V27SHORT", "V27LONG", "V27TC", "V29",
    "V32", "V32TCM", "V17", "V33", "V32B", "V34S", "V34", "", "", "", "X2", "V90", "V92",
};

// By LinkCompression.
constexpr AcuResultCode dr_reporting_table[] = {
    AcuResultCode::dr_none,
    AcuResultCode::dr_v42bis_receive, AcuResultCode::dr_v42bis_transmit, AcuResultCode::dr_v42bis,
    AcuResultCode::dr_v44_receive,    AcuResultCode::dr_v44_transmit,    AcuResultCode::dr_v44,
    AcuResultCode::dr_mnp5,
};
// clang-format on

void send_text(std::string_view text) {
    for (char c : text) send_char(c);
}

void send_register_character(sreg::Number number) {
    // A register set to 0 turns its character off, instead of sending a NUL.
    if (s[number] != 0) send_char(static_cast<char>(s[number]));
}

void send_translated(std::string_view text) {
    for (char c : text) {
        // With S3 at 13 and S4 at 0, a CR LF pair comes out as a single CR.
        if (c == '\r') {
            send_register_character(sreg::line_end);
        } else if (c == '\n') {
            send_register_character(sreg::line_feed);
        } else {
            send_char(c);
        }
    }
}

std::string_view text_of_result(AcuResultCode code) {
    const auto* const row = std::ranges::find(out_put, code, &ResultText::code);
    // A code without a row yields empty text, so the verbal form would then print just its line
    // ends.
    return row != std::end(out_put) ? row->text : std::string_view();
}

void output_numeric_result(AcuResultCode code) {
    output_info(code == AcuResultCode::fax_carrier_error ? text_of("+F4") : text_of(code), InfoForm::bare);
    // The numeric form ends with S3 alone; S4 is not sent.
    send_register_character(sreg::line_end);
}

void output_verbal_result(AcuResultCode code) {
    using enum AcuResultCode;
    std::string_view text = text_of_result(code);
    if (code == ring_on_time || code == ring_off_time) {
        // The figure is in tenths of a second: 20 prints as DRON=20, for a ring of two seconds.
        output_info(text_of(text, voice_dist_ring_time), InfoForm::line);
    } else if ((code == no_carrier || code == busy) && RunningV80Mode()) {
        // A V.80 host sees these two with a line end after their second character.
        output_info(take_first(text, 2), InfoForm::line);
        // take_first has removed the first two characters, so NO CARRIER leaves as "NO" and "
        // CARRIER", and BUSY as "BU" and "SY".
        output_info(text, InfoForm::line);
    } else {
        output_info(text, InfoForm::framed);
    }
}

void output_result_message(AcuResultCode code) {
    // Codes below bare_message have a number and a table text. From there on the text comes
    // through message_ptr, which must still be valid when the event is handled; a null pointer
    // prints nothing.
    if (code < AcuResultCode::bare_message)
        return sr14::verbose ? output_verbal_result(code) : output_numeric_result(code);
    if (message_ptr) output_info(message_ptr, code == AcuResultCode::bare_message ? InfoForm::bare : InfoForm::framed);
}

bool reports_v92() {
    constexpr u8 only_with_pcm_upstream = 0x01;
    return V92_Peer && (v92rptopt & only_with_pcm_upstream ? V92_PCM_upstream == 0 : AnyV92FeatureEnabled());
}

void report_modulation() {
    constexpr u32 v22bis_carrier_code = 3;
    // A copy, so that the adjustments below change the report and leave the negotiated modulation
    // alone.
    Modulation shown = modulation_mode_negotiated;
    if (shown == Modulation::v90 && reports_v92()) shown = Modulation::v92;
    if (shown == Modulation::v22 && ms_mode == Modulation::v22bis) {
        shown = Modulation::v22bis;
        if (Debug_Printf) Debug_Printf("### negotiated V22 but reporting v22bis\n");
        // Both carriers in the diagnostics record are changed too, so that it agrees with what the
        // terminal is told.
        pound_ud.tx_carrier = pound_ud.rx_carrier = v22bis_carrier_code;
    }
    // mode_table is indexed by the enum value, so its order must follow Modulation. A value of 25
    // or more falls outside it and prints an empty name.
    output_info(text_of("+MCR: ", raw(shown) < std::size(mode_table) ? mode_table[raw(shown)] : ""), InfoForm::framed);
    output_info(text_of("+MRR: ", tx_bit_rate), InfoForm::framed);
    if (plus_MSC_v34_src && shown == Modulation::v34)
        output_info(text_of("+MSCR: ", v34_src_negotiated), InfoForm::framed);
}

AcuResultCode error_control_report() {
    // Tested first because a direct link has no error control, whatever the link status holds.
    if (operating_mode == OperatingMode::direct) return AcuResultCode::er_none;
    if (system_status == DataLinkStatus::lapm_up) return AcuResultCode::er_lapm;
    return system_status == DataLinkStatus::mnp_up ? AcuResultCode::er_mnp : AcuResultCode::er_none;
}

// V.250 puts the reports in this order, ahead of CONNECT.
void output_connect_details() {
    const DataLinkInfo link = system_info();
    // Numeric results and synchronous calls skip the reports but still get the CONNECT line.
    if (sr14::verbose && comm_mode != CommMode::synchronous) {
        if (plus_MR_reporting) report_modulation();
        if (plus_ER_reporting) output_verbal_result(error_control_report());
        // The table must keep the order of LinkCompression, as nothing checks the index.
        if (plus_DR_reporting) output_verbal_result(dr_reporting_table[raw(link.compression)]);
        if (plus_ILRR_reporting) {
            // A terminal speed of 0 is replaced by the line's transmit rate, and the new value
            // stays in dte_baud after the report.
            if (dte_baud == 0) dte_baud = tx_bit_rate;
            output_info(text_of("+ILRR: ", dte_baud), InfoForm::framed);
        }
    }
    // Shows the receive rate, whereas +MRR shows the transmit rate. A link receiving at 48000 and
    // sending at 28800 prints +MRR: 28800 and then CONNECT 48000.
    output_response(text_of("CONNECT ", rx_bit_rate));
}

bool is_silent(AcuResultCode code) { return sr14::quiet || code == AcuResultCode::none; }

bool is_ring_report(AcuResultCode code) {
    // Relies on the enum order: a code placed between ring_on_time and voice_ring counts as a ring
    // report, and parse_at_msg then keeps the input.
    return code == AcuResultCode::ring || (code >= AcuResultCode::ring_on_time && code <= AcuResultCode::voice_ring);
}

}  // namespace

void send_char(char c) {
    // Waits instead of dropping the character when the transmit buffer is full, so a long text can
    // hold up the caller.
    acu_wait_for_room();
    acu_to_char(static_cast<u8>(c));
}

void output_send_cr_lf() { send_translated("\r\n"); }

void output_info(std::string_view text, InfoForm form) {
    // Earlier output drains before the new text starts.
    acu_wait_dte_tx_empty();
    result_message_sent = true;
    // Translated text carries its own line ends, so it gets no framing.
    if (form == InfoForm::translated) return send_translated(text);
    if (form == InfoForm::framed || form == InfoForm::opening) output_send_cr_lf();
    send_text(text);
    if (form == InfoForm::framed || form == InfoForm::line) output_send_cr_lf();
}

void output_response(std::string_view text) { output_info(text, sr14::verbose ? InfoForm::framed : InfoForm::line); }

void output_opening(std::string_view text) { output_info(text, sr14::verbose ? InfoForm::opening : InfoForm::bare); }

void output_result(AcuResultCode code) {
    // Quiet mode is applied here and not in output_info, which is why direct answers to commands
    // still appear.
    if (is_silent(code)) return;
    if (code != AcuResultCode::connect_details) return output_result_message(code);
    // Without the detail option a connection is reported as a plain CONNECT.
    sr22::connect_details ? output_connect_details() : output_result_message(AcuResultCode::connect);
}

void finish_result() {
    // After a silent result there is nothing to wait for.
    if (!result_message_sent) return;
    result_message_sent = false;
    acu_wait_dte_tx_empty();
}

void orig_at_msg() {
    output_result(acu_event.as<AcuResultCode>());
    finish_result();
}

void idle_at_msg() {
    orig_at_msg();
    if (new_dte_baud == 0) return;
    // A speed change is held until the result has left, so the OK still goes out at the old speed.
    // Zero means that no change is pending, and input received before the switch is cleared.
    dte_baud = new_dte_baud;
    new_dte_baud = 0;
    acu_from_clear();
}

// What was typed ahead of a final result is discarded; a ring must not cost the terminal its line.
void parse_at_msg() {
    idle_at_msg();
    if (!dont_autobaud && !is_ring_report(acu_event.as<AcuResultCode>())) acu_from_clear();
}

// On line, the ACU borrows the terminal for as long as the message takes.
void online_at_msg() {
    const auto code = acu_event.as<AcuResultCode>();
    if (!is_silent(code)) {
        enable_acu_on_terminal();
        output_result(code);
    } else if (acu_enabled) {
        acu_io_enable();  // notes a V.80 link, which must get the terminal as such
    }
    // Gives the terminal back to the data path, for silent results as well.
    if (acu_enabled) disable_acu_on_terminal();

    // Outside the silence test, so carrier is raised in quiet mode too. It follows the message,
    // and the terminal gets its CONNECT before the signal changes.
    if (code == AcuResultCode::connect_details) {
        ModemLed(true, led::carrier);
        set_dte_rlsd(true);
    }
    // Set after the message, so that the result itself is sent at the previous speed. A direct
    // link has no buffering to bridge two speeds, so the terminal must run at the line's rate.
    if (bps_adjust || operating_mode == OperatingMode::direct) dte_baud = rx_bit_rate;
    if (operating_mode == OperatingMode::v80) V80_resume();
}

}  // namespace k41::controller
