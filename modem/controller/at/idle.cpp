// The V.24 circuits as events, the modem task's status as events, and what each state does about DTR and RTS.
#include "modem/controller/at/idle.h"

#include "modem/controller/at/events.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/online.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

// Turns circuit levels and the modem task's status into events by comparing each with a remembered
// value, so that a change is reported once. A DTR level first has to settle in debounce_DTR, and
// check_DTR_transition then makes the event from it. RTS is the exception: it is reported on each
// call, and the CTS code depends on that repetition to see its delay run out. The handlers at the
// end act on the events, choosing by the register settings and by comm_mode, which
// init_at_connection sets.
constexpr u8 call_indications_to_report = 3;

bool dte_DTR_flag = false;  // the level last seen
u8 dtr_timer = 0;           // 10 ms ticks until it counts
bool DTR_reported = false;  // the level last turned into an event

// Goes up when the S26 delay starts, before CTS itself is on; CTS_turn_on_flag stays set as long
// as CTS is still owed.
bool CTS_up_flag = false;
bool CTS_turn_on_flag = false;

bool carrier_detect = false;
PumpStatus last_modem_status_acu = PumpStatus::idle;

// On hold, or while a waiting call is announced, the carrier is away but the call goes on.
bool carrier_is_excused() { return FRStatus.reconnecting || MOHStatus.on_hold || CWCIDStatus.alert_accepted; }

void check_carrier() {
    const bool carrier = check_CD();
    // Only a falling edge counts. An excused loss still updates carrier_detect below, so it is not
    // reported late when the excuse ends.
    if (carrier_detect && !carrier && !carrier_is_excused()) {
        using enum PumpStatus;
        if (modem_status == connected || modem_status == fax_connected || modem_status == voice)
            ++pound_ud.carrier_losses;
        build_event(AcuEventType::carrier_lost);
    }
    carrier_detect = carrier;
}

void check_status_change() {
    if (modem_status == last_modem_status_acu) return;
    last_modem_status_acu = modem_status;
    // A digital loop with no local test running was asked for by the far end. The present state is
    // saved so that return_from_remote_loop can go back to it.
    if (modem_status == PumpStatus::digital_loopback && test_in_progress == LoopTest::none) {
        previous_acu_state = acu_state;
        build_event(AcuEventType::test, TestRequest::remote);
    }
    if (modem_status == PumpStatus::retraining || modem_status == PumpStatus::renegotiating)
        build_event(AcuEventType::retrain);
}

void idle_at_DTR_on() {
    // DTR does not originate while rings are being counted; idle_offline_bg clears the count once
    // timer2 has run out.
    if (s[sreg::ring_count] != 0) return;
    if (sr27::sync_mode == SyncMode::dtr_dials) build_event(AcuEventType::originate, OriginateKind::stored_number);
    if (sr27::sync_mode == SyncMode::dtr_connects) build_event(AcuEventType::originate, OriginateKind::no_dialling);
}

void idle_at_DTR_off() {
    if (sr21::dtr_mode == DtrMode::hang_up) acu_cntrld_hangup = false;
    if (sr21::dtr_mode == DtrMode::reset) build_event(AcuEventType::hard_reset);
}

void hang_up_for_dtr() {
    pound_ud.termination_cause = TerminationCause::dtr_dropped;
    hangup_connection(AcuResultCode::ok);
}

void online_at_DTR_off() {
    // There is no return after the reset event, so in the two modes where DTR dials or connects
    // the hang-up below follows it.
    if (sr21::dtr_mode == DtrMode::reset) {
        pound_ud_init();
        build_event(AcuEventType::hard_reset);
    }
    if (dtr_drop_escapes()) online_at_esc();
    if (!dtr_drop_hangs_up()) return;
    user_initiated_hangup = true;
    acu_cntrld_hangup = false;
    hang_up_for_dtr();
}

// In the synchronous modes CTS follows RTS after S26.
void online_at_RTS_on() {
    if (sr21::cts_ignores_rts) {
        if (operating_mode == OperatingMode::direct) set_dte_cts(true);
        return;
    }
    if (comm_mode == CommMode::asynchronous || !CTS_turn_on_flag) return;
    // The first RTS event loads the delay and later ones wait for it. With S26 at 2 this call
    // returns, and the first event after the timer reaches zero raises CTS; with S26 at 0 CTS
    // rises in this same call.
    if (!CTS_up_flag) cts_timer = s[sreg::cts_delay];
    CTS_up_flag = true;
    if (cts_timer != 0) return;
    set_dte_cts(true);
    CTS_turn_on_flag = false;
}

void online_at_RTS_off() {
    // An RTS drop during the delay does nothing yet. Once the timer is out, the next report of RTS
    // off cancels the pending rise, and note_cts_level arms it again.
    if (comm_mode == CommMode::asynchronous || cts_timer != 0 || !CTS_up_flag) return;
    set_dte_cts(false);
    note_cts_level();
}

}  // namespace

void init_v24() {
    // All three flags start from the real level, so a DTR that is already on causes no event.
    dte_DTR_flag = DTR_valid_up_flag = DTR_reported = get_dte_DTR_status();
    dtr_timer = 0;
    ModemLed(DTR_valid_up_flag, led::dtr);
    carrier_detect = false;
    last_modem_status_acu = PumpStatus::idle;
    for (auto set_circuit : {set_dte_rlsd, set_dte_dsr, set_dte_cts, set_dte_ri}) set_circuit(false);
}

void debounce_DTR() {
    const bool level = get_dte_DTR_status();
    if (level != dte_DTR_flag) {
        dte_DTR_flag = level;
        // Each change restarts the count. With S25 at 5, the change loads 5, the next five calls
        // count it down, and the sixth accepts the level, 60 ms after it was first seen.
        dtr_timer = s[sreg::dtr_delay];
    } else if (dtr_timer != 0) {
        --dtr_timer;
    } else if (level != DTR_valid_up_flag) {
        DTR_valid_up_flag = level;
        ModemLed(level || dtr_is_ignored(), led::dtr);
    }
}

bool dtr_is_ignored() { return sr27::sync_mode == SyncMode::none && sr21::dtr_mode == DtrMode::ignore; }

void check_DTR_transition() {
    if (DTR_reported == DTR_valid_up_flag) return;
    DTR_reported = DTR_valid_up_flag;
    build_event(AcuEventType::v24, DTR_reported ? V24Change::dtr_on : V24Change::dtr_off);
}

void check_dte_RTS_status() {
    // Sent whether or not RTS has changed, so the handlers must put up with repeats.
    build_event(AcuEventType::v24, get_dte_RTS_status() ? V24Change::rts_on : V24Change::rts_off);
}

void check_modem_status() {
    check_carrier();
    check_status_change();
    if (st_retrain) retrain_pstn_bg();
}

bool dsr_marks_handshake() { return sr21::dsr_follows_handshake || sr27::sync_mode != SyncMode::none; }

bool dcd_marks_carrier() { return sr21::dcd_follows_carrier || sr27::sync_mode != SyncMode::none || sr27::synchronous; }

void idle_offline_bg() {
    set_dte_dsr(!dsr_marks_handshake());
    set_dte_rlsd(!dcd_marks_carrier());
    set_dte_cts(true);
    if (timer2 == 0) s[sreg::ring_count] = 0;
    V8Used = false;
    if (ci_count >= call_indications_to_report) {
        ci_count = 0;
        acu_v8_indicate(V8Indication::call_indicator, av8cf);
    }
}

void init_at_connection() {
    // The register bits are cast straight to CommMode, so the values of SyncMode and CommMode must
    // stay in step.
    comm_mode = sr27::synchronous ? CommMode::synchronous : static_cast<CommMode>(sr27::sync_mode.bits());
    set_volume(sr22::speaker_volume);
    rdl_enable(sr23::grant_remote_loop);
}

bool dtr_went_off() { return acu_event.as<V24Change>() == V24Change::dtr_off; }

bool dtr_drop_hangs_up() {
    // In these two modes DTR makes the call, so its loss ends the call whatever the DTR setting
    // says.
    if (comm_mode == CommMode::sync_dtr_dials || comm_mode == CommMode::sync_dtr_connects) return true;
    return sr21::dtr_mode == DtrMode::hang_up ||
           (sr21::dtr_mode == DtrMode::ignore && comm_mode == CommMode::sync_after_dialling);
}

bool dtr_drop_escapes() {
    return sr21::dtr_mode == DtrMode::command_mode && comm_mode <= CommMode::sync_after_dialling;
}

void note_cts_level() {
    // Reads back the real level, so callers must set CTS first. The two flags come out opposite,
    // and any delay in progress is dropped.
    CTS_up_flag = get_dte_CTS_status();
    CTS_turn_on_flag = !CTS_up_flag;
    cts_timer = 0;
}

void idle_at_v24() {
    if (acu_event.as<V24Change>() == V24Change::dtr_on) idle_at_DTR_on();
    if (dtr_went_off()) idle_at_DTR_off();
}

void idle_on_v24() {
    if (!dtr_went_off()) return;
    if (sr21::dtr_mode == DtrMode::reset) build_event(AcuEventType::hard_reset);
    if (dtr_drop_hangs_up()) hang_up_for_dtr();
}

void pstn_at_v24() {
    if (!dtr_went_off()) return;
    if (sr21::dtr_mode == DtrMode::reset) build_event(AcuEventType::hard_reset);
    // Posts the hang-up as an event, where the handler above calls hangup_connection directly and
    // records the cause.
    if (dtr_drop_hangs_up()) post_hangup(AcuResultCode::ok);
}

void online_at_v24() {
    // While this timer runs, DTR and RTS events are all dropped. at_pstn_online loads it from S25
    // for synchronous mode after dialling and clears it for other data calls.
    if (dtr_timer1sec != 0) return;
    switch (acu_event.as<V24Change>()) {
    case V24Change::dtr_on: return;
    case V24Change::dtr_off: return online_at_DTR_off();
    case V24Change::rts_on: return online_at_RTS_on();
    case V24Change::rts_off: return online_at_RTS_off();
    }
}

}  // namespace k41::controller
