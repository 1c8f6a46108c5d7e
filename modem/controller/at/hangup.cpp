// The end of a call, from the top down: buffered data, the data link, the carrier, the hook, and last the result.
#include "modem/controller/at/hangup.h"

#include "modem/common/duration.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/handshake.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/ties.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/datapath/v42_control.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/uart.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

// A hangup event starts a step machine that hangup_at_bg advances pass by pass, from
// proc_at_hangup to hangup_at_complete. go_to moves between steps and loads timer1 with the
// longest time the next one may wait. The course depends on flags set beforehand, such as
// delay_before_hangup and acu_hangup_line, which forget_call puts back once they have been used.
// The same code also moves the hook and turns line faults into this hang-up.
constexpr Duration longest_drain = 60_s;
constexpr Duration link_stop_time = 3_s;
constexpr Duration lost_carrier_wait = 2500_ms;
constexpr Duration cleardown_wait = 5_s;
constexpr Duration last_data_wait = 30_s;  // for a terminal that is slow to take the end of what it received
constexpr Duration line_check_time = 1500_ms;

// Kept from the hangup event until the last step posts it; none is used where a result has been
// posted already.
AcuResultCode hangup_result_type = AcuResultCode::none;

// The default of 0 clears what is left of the previous step's time, so that a step entered without
// a limit does not wait.
void go_to(HangupStep step, u16 time_limit = 0) {
    st_hangup = step;
    timer1 = time_limit;
}

bool worth_waiting() { return timer1 != 0 && check_CD(); }

bool transmit_data_pending() { return dte_from_num() != 0 || lapm_get_ack_num() != 0; }

void stop_data_link() {
    etbm_delay_before_hangup = false;
    // Without an orderly end asked for, or without carrier to send it over, timer1 starts at 0 and
    // hangup_at_system resets the data path without waiting.
    if (!delay_before_hangup || !check_CD()) return go_to(HangupStep::stop_link);
    system_halt(LinkHalt::hang_up);
    go_to(HangupStep::stop_link, ticks(link_stop_time));
}

void hangup_at_init() {
    const bool drain = etbm_delay_before_hangup && etbm_pending_tx_data != PendingData::discard && !mnp_active &&
                       uses_data_link() && transmit_data_pending() && check_CD();
    if (!drain) return stop_data_link();
    // An etbm_data_timer of 0 does not mean no wait: 500 gives a limit of 500 ticks, but 0 gives
    // the full 60 s.
    const bool timed = etbm_pending_tx_data == PendingData::deliver_until_timeout && etbm_data_timer != 0;
    go_to(HangupStep::drain, timed ? etbm_data_timer : ticks(longest_drain));
}

void hangup_delay_etbm() {
    if (!transmit_data_pending() || !worth_waiting()) stop_data_link();
}

void hangup_at_system() {
    if (delay_before_hangup && worth_waiting()) return;
    system_reset();
    go_to(HangupStep::physical_start);
}

void hangup_at_physical_init() {
    if (sr21::long_space && !long_space_disconnect && operating_mode != OperatingMode::error_control && check_CD())
        return go_to(HangupStep::long_space, system_send_long_space_disc());
    long_space_disconnect = false;
    go_to(HangupStep::drop);
}

void hangup_at_lsdisc_wait() {
    // Only time ends this wait; loss of carrier does not shorten it.
    if (timer1 != 0) return;
    pound_ud.termination_cause = TerminationCause::long_space;
    go_to(HangupStep::drop);
}

// Error control has told the far end already; without it, the modulation's clear-down does.
void hangup_at_physical() {
    line_isr_mode = LineIsrMode::async_mnp;
    const bool cleardown = operating_mode != OperatingMode::error_control && !tone_disconnect;
    // A reason recorded earlier stands.
    if (cleardown && hangup_reason == HangupReason::none) hangup_reason = HangupReason::cleardown;
    mt_drop(cleardown);
    go_to(HangupStep::wait_carrier_off,
          ticks(hangup_result_type == AcuResultCode::no_carrier ? lost_carrier_wait : cleardown_wait));
}

void hangup_at_physical_wait() {
    if (worth_waiting()) return;
    if (cleardown_started) mt_drop(false);
    go_to(HangupStep::on_hook);
}

void hangup_at_hook() {
    // Has to come before on_hook, which changes the variable tested here.
    if (wwh.flags.blacklisting && hook == Hook::off) sys_blk_pause_after_success();
    // False after a controlled hang-up in the answer state: the line then stays off hook and call
    // progress is left as it is.
    if (acu_hangup_line) {
        on_hook();
        init_call_progress(CallProgressMode::off);
    }
    go_to(HangupStep::complete, ticks(last_data_wait));
}

void restore_circuits() {
    // Restored first, since the DCD decision below depends on it.
    sr21::dcd_follows_carrier = RLSD_reflects_CD_temp;
    set_dte_dsr(!dsr_marks_handshake());
    if (sr21::dcd_follows_carrier) set_dte_rlsd(false);
    set_dte_ri(false);
    ModemLed(false, led::error_control | led::compression | led::carrier | led::ring | modulation_indicator());
}

void hangup_at_complete() {
    // While the terminal is still taking received data, the result text has to wait, for 30 s at
    // most.
    if (!acu_enabled && dte_to_num() != 0 && timer1 != 0) return;
    // execute_cmd runs a command only at timer1 zero, so a remainder would hold up the rest of a
    // line after ATH.
    timer1 = 0;
    sys_acu_soft_reset();
    restore_circuits();
    if (sr23::grant_remote_loop) rdl_enable(true);
    forget_call();
    state_type[AcuState::idle] = state_type[AcuState::parse] = AcuMode::offline;

    // ATH is one command of a line, so control returns to the parser and hangup_result_type is not
    // posted.
    if (at_h_command) {
        at_h_command = false;
        return build_event(AcuEventType::parse, ParseReason::command_line);
    }
    enable_acu_on_terminal();
    UART_dce_flush();  // data that was meant for the far end is no command
    build_event(AcuEventType::idle);
    post_result(hangup_result_type);
}

void abandon_line(AcuResultCode result, TerminationCause cause) {
    sys_post(KernelRequest::drop_timers);
    init_call_progress(CallProgressMode::off);
    pound_ud.termination_cause = cause;
    post_result(result);
    // The result is queued already; none keeps the hang-up from adding a second.
    post_hangup(AcuResultCode::none);
}

}  // namespace

// Must not run before hangup_at_hook in a hang-up: it sets acu_hangup_line to true, which would
// put a line on hook that was to be kept.
void forget_call() {
    s[sreg::ring_count] = 0;
    operating_mode = OperatingMode::normal;
    on_line_command = v80_online_cmd = mnp_active = slU = st_retrain = escape_received = false;
    delay_before_hangup = etbm_delay_before_hangup = long_space_disconnect = tone_disconnect = false;
    ties_return_online = false;
    acu_hangup_line = true;
}

void off_hook() {
    if (sr27::dtr_controls_calls) set_dte_cts(false);
    // The later test wins: with both conditions met, CTS ends up on.
    if (sr27::sync_mode == SyncMode::none) set_dte_cts(true);
    ModemLed(false, led::ring);
    set_dte_ri(false);

    hook = Hook::off;
    sys_change_hook_state(true);
    sys_post(DetrRequest::reset);
    const SpeakerUse use = sr22::speaker_use;
    // With the from_dialled_to_carrier setting, an originating modem stays silent here, while an
    // answering one, with nothing to dial, gets the speaker at once.
    if (use != SpeakerUse::never && (use != SpeakerUse::from_dialled_to_carrier || !sr14::originating))
        set_speaker(true);
}

void on_hook() {
    // A second call does nothing, as after proc_line_unavailable, whose hang-up comes to the hook
    // step with the line already on hook.
    if (hook == Hook::on) return;
    hook = Hook::on;
    set_speaker(false);
    sys_change_hook_state(false);
}

void hangup_connection(AcuResultCode result) {
    // These flags have to be set before the event is handled. A hang-up posted directly, as by
    // end_unanswered, does not ask for the waits.
    if (comm_mode == CommMode::asynchronous && uses_data_link()) {
        etbm_delay_before_hangup = etbm_pending_tx_data != PendingData::discard;
        delay_before_hangup = true;
    }
    post_hangup(result);
}

void enable_onhook_status() {
    if ((!LineCurrentDetEnable && !LineInUseEnable) || fax_class == FaxClass::voice)
        return build_event(AcuEventType::originate, OriginateKind::dial_string);
    on_hk_status_timer = ticks(line_check_time);
    // In this step the parser polls on_hk_status_timer, and at zero it queues the same originate
    // event as above.
    st_parse = ParseStep::line_status;
}

void proc_at_hangup() {
    hangup_result_type = acu_event.as<AcuResultCode>();
    state_type[AcuState::hangup] = AcuMode::data_call;
    st_hangup = HangupStep::start;
    acu_dialing = false;
}

void hangup_at_bg() {
    switch (st_hangup) {
    case HangupStep::start: return hangup_at_init();
    case HangupStep::drain: return hangup_delay_etbm();
    case HangupStep::stop_link: return hangup_at_system();
    case HangupStep::physical_start: return hangup_at_physical_init();
    case HangupStep::long_space: return hangup_at_lsdisc_wait();
    // Fax clean-up and the carrier drop share one pass, with the data link steps left out.
    case HangupStep::end_fax: process_fax_hangup(); [[fallthrough]];
    case HangupStep::drop: return hangup_at_physical();
    case HangupStep::wait_carrier_off: return hangup_at_physical_wait();
    case HangupStep::on_hook: return hangup_at_hook();
    case HangupStep::complete: return hangup_at_complete();
    }
}

void proc_line_unavailable() {
    on_hook();
    abandon_line(AcuResultCode::line_unavailable, TerminationCause::no_dial_tone);
}

void proc_line_in_use() { abandon_line(AcuResultCode::line_in_use, TerminationCause::line_in_use); }

void proc_digital_line_detected() {
    post_result(AcuResultCode::digital_line);
    post_hangup(AcuResultCode::none);
}

}  // namespace k41::controller
