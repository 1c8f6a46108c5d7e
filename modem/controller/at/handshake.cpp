// The steps between dialling, or going off hook to answer, and the online state.
#include "modem/controller/at/handshake.h"

#include "modem/controller/at/events.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/line_quality.h"
#include "modem/controller/task/link_reports.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

// Supplies the steps of a call in either role: claim the role, restart the data path, choose
// modulation and level, start the handshake, and take up the connection. The role is kept in
// sr14::originating, which acu_connect reads to start the link from the right end.
// prepare_data_mode runs both before the handshake and at the connection, so fffb_enabled follows
// the settings of that moment; in V.80 mode it is left as it was.
void prepare_data_mode() {
    if (RunningV80Mode()) return V80_conf_inband_detc();
    fffb_enabled = operating_mode != OperatingMode::direct && !bps_adjust && autofallback;
}

}  // namespace

bool enter_call_state(AcuState role) {
    // The caller must stop on false, as idle_at_answ does: neither the role nor the connection
    // state has been set up.
    if (sr27::leased_line) {
        acu_state = AcuState::idle;
        return false;
    }
    sr14::originating = role == AcuState::originate;
    state_type[role] = AcuMode::data_call;
    init_at_connection();
    return true;
}

bool prepare_data_call() {
    connect_type = ConnectType::data;
    modulation_mode_requested = ms_mode;
    ModemSetTxLevel(TxLevelKind::data);
    prepare_data_mode();
    return determine_request_line_rates();
}

void prepare_fax_call() {
    connect_type = ConnectType::fax;
    modulation_mode_requested = Modulation::v17;
    // The voice class comes through here too, and takes its own level.
    ModemSetTxLevel(fax_class == FaxClass::voice ? TxLevelKind::voice : TxLevelKind::fax);
}

void restart_data_path(const char* log_entry) {
    if (FRStatus.reconnecting) return;
    system_reset();
    system_set_parameters();
    // Cleared before the add, so that the log opens with this call's entry.
    NegotiateLogClear();
    NegotiateLogAdd(log_entry);
}

void start_handshake() {
    modem_init_v8();
    modem_init_v8bis();
    modem_connect();
}

void follow_handshake_with_dsr() {
    // Polled during the handshake; restore_circuits turns DSR off again after such a call.
    if (handshake_started() && dsr_marks_handshake()) set_dte_dsr(true);
}

// With a data link to set up, CONNECT waits for that link's status.
void acu_connect() {
    silence_speaker_at_carrier();
    ModemLed(rx_bit_rate >= high_speed_rate, led::high_speed);
    ModemLed(true, modulation_indicator());
    init_call_progress(CallProgressMode::connected);
    if (comm_mode == CommMode::synchronous) {
        build_event(AcuEventType::connect, ConnectKind::synchronous);
        return post_result(AcuResultCode::connect_details);
    }

    prepare_data_mode();
    if (RunningV80Mode()) V80_connect = true;
    // Queued ahead of the result, and the queue is first in, first out, so the connect event is
    // handled before CONNECT is printed.
    build_event(AcuEventType::connect, ConnectKind::data);
    system_init();
    if (!uses_data_link()) return post_result(AcuResultCode::connect_details);
    system_start(sr14::originating ? LinkStart::originate : LinkStart::answer);
    last_status = DataLinkStatus::unreported;
}

bool uses_data_link() { return operating_mode != OperatingMode::direct && operating_mode != OperatingMode::v80; }

void silence_speaker_at_carrier() {
    if (sr22::speaker_use == SpeakerUse::until_carrier || sr22::speaker_use == SpeakerUse::from_dialled_to_carrier)
        set_speaker(false);
}

// Picks the LED to light at connection and the one to put out at hang-up, so
// modulation_mode_negotiated has to keep its value until restore_circuits has run.
u32 modulation_indicator() {
    using enum Modulation;
    switch (modulation_mode_negotiated) {
    case v21: return led::v21;
    case v23:
    case v23_half_duplex: return led::v23;
    case v22: return led::v22;
    case v22bis: return led::v22bis;
    case v32:
    case v32_tcm:
    case v32bis: return led::v32;
    case v34:
    case x2:
    case v90: return led::v34;
    default: return 0;
    }
}

}  // namespace k41::controller
