// Turns the data link's status into CONNECT or a hang-up, and moves between data mode and online command mode.
#include "modem/controller/at/online.h"

#include "modem/controller/at/events.h"
#include "modem/controller/at/handshake.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/ties.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/compression/v44_parameters.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

// Follows a call from link to hang-up. pstn_status_check sends each link status to link_up, which
// posts CONNECT or gives the call up, or to link_down, and losses end in post_hangup. An escape
// leads through online_at_esc to online_pstn_idle, and parse_to_online_wait leads back to data
// mode once the pump is connected. A retrain sets st_retrain, and retrain_pstn_bg then watches
// modem_status until the pump is connected or idle.
constexpr u16 highest_pcm_rate = 56000;

// Set when link_up holds CONNECT back for a renegotiation; retrain_finished posts it and clears
// the flag, and a new data call clears it too.
bool print_connect_msg_after_reneg = false;

bool on_v23() {
    return modulation_mode_negotiated == Modulation::v23 || modulation_mode_negotiated == Modulation::v23_half_duplex;
}

bool rate_changed() { return rx_bit_rate != last_rx_bit_rate || tx_bit_rate != last_tx_bit_rate; }

void lose_call(TerminationCause cause) {
    pound_ud.termination_cause = cause;
    post_hangup(AcuResultCode::no_carrier);
}

// What the line has delivered goes to the terminal first; failing that, the end of the hang-up takes the terminal.
void take_terminal_back() {
    if (!acu_enabled && dte_to_num() == 0) enable_acu_on_terminal();
}

void link_down() {
    take_terminal_back();
    // If either delay flag is set, this report only uses the flags up, and a later one does the
    // hanging up.
    if (!delay_before_hangup && !etbm_delay_before_hangup) return post_hangup(AcuResultCode::no_carrier);
    delay_before_hangup = etbm_delay_before_hangup = false;
}

bool compression_is_acceptable(LinkCompression in_use) {
    // With neither kind of compression negotiated as a condition, whatever the link settled on
    // will do.
    if (!compression_negot && !v44CompressionNegotiation) return true;
    // V.44 results are numbered upwards from the V.42bis value for both directions. With P0 at 2,
    // only that value plus 2 is accepted.
    const bool v44_as_asked = v44DefaultParams.P0 != 0 && v44DefaultParams.xid_capability != 1 &&
                              raw(in_use) == raw(LinkCompression::v42bis_both) + v44DefaultParams.P0;
    // An exact match, not a minimum: a link that compresses in more directions than were asked for
    // is refused as well.
    return raw(in_use) == compression || v44_as_asked;
}

bool wants_higher_first_rate() {
    const bool pcm = modulation_mode_negotiated == Modulation::v90 || modulation_mode_negotiated == Modulation::v92;
    return V9xMinimalConnectRate && pcm && sr14::originating && system_status == DataLinkStatus::lapm_up;
}

void link_up() {
    slU = false;
    // Three statuses lead here, and buffered_up is the only one without error control.
    const bool error_control = system_status != DataLinkStatus::buffered_up;
    change_register(CommRamRegister::controller_flags, controller_flag::hdlc_framing, false);
    if (system_status == DataLinkStatus::mnp_up) {
        mnp_active = true;
        system_reconfigure();
    }
    if (!error_control) {
        operating_mode = OperatingMode::normal;
        system_set_line_baud();
    }
    // Asked for only now, after the changes of mode above, and then used for both the indicator
    // and the check below.
    const LinkCompression in_use = system_info().compression;
    ModemLed(error_control, led::error_control);
    ModemLed(in_use != LinkCompression::none, led::compression);
    // The far end may ask for a loop only on a link without error control, and then only if the
    // setting grants it.
    rdl_enable(!error_control && sr23::grant_remote_loop);
    diag_protocol();

    // Has to come before CONNECT is posted, so that a refused link ends as a lost call and is
    // never announced.
    if (!compression_is_acceptable(in_use)) return lose_call(TerminationCause::no_error_control);
    if (!wants_higher_first_rate()) return post_result(AcuResultCode::connect_details);
    // CONNECT waits for the renegotiation, so that it shows the rate that was reached and not the
    // first one.
    print_connect_msg_after_reneg = true;
    mt_reneg(highest_pcm_rate, false);
}

void retrain_finished() {
    if (rate_changed()) {
        // A terminal that runs at the line's rate cannot follow it.
        if (operating_mode == OperatingMode::direct || bps_adjust) return post_hangup(AcuResultCode::no_carrier);
        system_set_line_baud();
    }
    // Gives back the CTS that online_pstn_retrain took away.
    if (operating_mode == OperatingMode::direct) set_dte_cts(true);
    if (print_connect_msg_after_reneg) post_result(AcuResultCode::connect_details);
    print_connect_msg_after_reneg = false;
}

}  // namespace

void at_pstn_online() {
    const auto kind = acu_event.as<ConnectKind>();
    state_type[AcuState::online] = kind == ConnectKind::fax ? AcuMode::fax : AcuMode::data_call;
    // Fax and other kinds need only the state's mode; the DTR and CTS rules below are for data
    // calls.
    if (kind != ConnectKind::data) return;
    print_connect_msg_after_reneg = false;
    dtr_timer1sec = 0;
    if (comm_mode == CommMode::sync_after_dialling) {
        dtr_timer1sec = s[sreg::dtr_delay];
        // Lowered before note_cts_level reads the level, so that CTS is recorded as owed and waits
        // for RTS.
        set_dte_cts(false);
    }
    note_cts_level();
}

void online_pstn_bg() {
    if (escape_received) build_event(AcuEventType::escape);
    escape_received = false;

    if (long_space_disconnect) {
        // Counts only without error control and with the setting on; otherwise the flag is just
        // cleared. The disconnect tone is not looked for in the same pass.
        if (operating_mode != OperatingMode::error_control && sr21::long_space)
            return lose_call(TerminationCause::long_space);
        long_space_disconnect = false;
    } else if (detect_disconnect_tone && !on_v23() && call_progress() == CallProgress::disconnect_tone) {
        tone_disconnect = true;
        post_hangup(AcuResultCode::no_carrier);
    }
}

void pstn_status_check() {
    switch (acu_event.as<DataLinkStatus>()) {
    case DataLinkStatus::down: return link_down();
    case DataLinkStatus::establishing: return;
    // The link can report idle in other states too, and only in data mode does that mean going to
    // command mode.
    case DataLinkStatus::idle: return acu_state == AcuState::online ? build_event(AcuEventType::idle) : void();
    case DataLinkStatus::mnp_up:
    case DataLinkStatus::buffered_up:
    case DataLinkStatus::lapm_up: return link_up();
    // The terminal stays with the data path until the last received data has drained to it.
    case DataLinkStatus::disconnecting: return lapm_rx_draining() ? void() : take_terminal_back();
    default: return post_hangup(AcuResultCode::no_carrier);
    }
}

void online_chk_char() {
    // A key gives the call up only while the link is being set up; later, characters are data.
    if (system_status != DataLinkStatus::establishing) return;
    system_reset();
    lose_call(TerminationCause::key_abort);
}

// A data link first finishes what it is sending, and then reports that it is idle.
void online_at_esc() { uses_data_link() ? system_idle() : build_event(AcuEventType::idle); }

void online_pstn_idle() {
    enable_acu_on_terminal();
    state_type[AcuState::idle] = AcuMode::online_command;
    post_result(AcuResultCode::ok);
    CWCIDDisplay();
    // CTS is held on so that commands can be typed, and its level is noted again for the RTS
    // handling.
    set_dte_cts(true);
    note_cts_level();
    reconfigure = false;
    on_line_command = true;
    if (ties_return_online) build_event(AcuEventType::parse, ParseReason::stored_line);
    ties_return_online = false;
}

void online_pstn_retrain() {
    st_retrain = true;
    // In direct mode nothing buffers the terminal's data, so it is stopped by CTS until the
    // retrain is over.
    if (operating_mode == OperatingMode::direct) set_dte_cts(false);
}

void retrain_pstn_bg() {
    if (modem_status == PumpStatus::connected) {
        st_retrain = false;
        retrain_finished();
    } else if (modem_status == PumpStatus::idle) {
        st_retrain = false;
        // Not taken below zero. A retrain that ends with an idle pump is removed from the count of
        // those granted.
        if (pound_ud.retrains_granted > 0) --pound_ud.retrains_granted;
        post_hangup(AcuResultCode::no_carrier);
    }
}

void proc_cd_off() {
    // Keeps a cause that was recorded earlier, such as a DTR drop, since the loss of carrier is
    // then only its consequence.
    if (pound_ud.termination_cause == TerminationCause::call_in_progress)
        pound_ud.termination_cause = TerminationCause::carrier_lost;
    post_hangup(AcuResultCode::no_carrier);
}

void parse_return_online() {
    // The line may have changed rate during command mode, so its speed is set again before data
    // flows.
    if (rate_changed() || on_v23()) system_set_line_baud();
    build_event(AcuEventType::connect, ConnectKind::data);
    // With a data link the data path is resumed; in the other cases there is no link to start, and
    // CONNECT is posted directly.
    if (comm_mode == CommMode::asynchronous && uses_data_link()) {
        system_start(LinkStart::resume);
    } else {
        post_result(AcuResultCode::connect_details);
    }
    ModemLed(rx_bit_rate >= high_speed_rate, led::high_speed);
    send_ok = on_line_command = false;
    system_reconfigure();
}

void parse_to_online_wait() {
    // Tested first, so the wait ends at the time limit whatever the pump reports.
    if (ATO_WatchdogTimer == 0) return post_hangup(AcuResultCode::no_carrier);
    if (modem_status == PumpStatus::connected) return parse_return_online();
    // An idle pump is expected on hold or while reconnecting, and then the wait goes on.
    if (modem_status == PumpStatus::idle && !MOHStatus.on_hold && !FRStatus.reconnecting)
        post_hangup(AcuResultCode::no_carrier);
}

}  // namespace k41::controller
