/*
 * Keeps the controller's state of a call in step with the data pump. A background pass reads the
 * pump's status, and a change runs a handler that updates the log, counters and call records and
 * may move modem_state; run_state then does the work of the resulting state in the same pass. A
 * retrain or renegotiation begun here sets modem_state before its command goes out, so that the
 * pump's later status change is recognised as the one expected. Limits are counted by the 10 ms
 * timer but acted on in the background pass. Drops go through drop_requested, then dropping, and
 * reach idle once the pump reports idle.
 */
#include "modem/controller/task/modem_task.h"

#include <utility>

#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/v80/v80.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/line_quality.h"
#include "modem/controller/task/link_reports.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/supervisor_timer.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/transport/relays.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

using State = ModemTaskState;

// Kept apart from modem_status, which update_modem_status may replace with digital_loopback. While
// a status change is being handled it still holds the previous status, and the handlers rely on
// that.
PumpStatus last_modem_status = PumpStatus::idle;  // as the pump wrote it
// Shared by retrains and renegotiations: starting one replaces the limit of the other.
SupervisorTimer retrain_timer;
// The 10 ms ticks for which a lost carrier is still reported as present; check_CD loads it and
// modem_timer counts it down.
u16 cd_timer = 0;

bool is_pcm_link() { return modulation_mode_negotiated == Modulation::v90; }
bool in_data_mode() { return modem_status == PumpStatus::connected || modem_status == PumpStatus::digital_loopback; }
bool in_training() { return modem_status == PumpStatus::retraining || modem_status == PumpStatus::renegotiating; }

// The counts as they are loaded: a retrain is given 5999 ticks (8999 for V.90), a renegotiation 300 (500).
constexpr u16 retrain_ticks = 6000, pcm_retrain_ticks = 9000;

// With 10 ms ticks the link has about 60 seconds to come back, or 90 for V.90.
void begin_retrain() {
    modem_state = State::retraining;
    retrain_timer.load(is_pcm_link() ? pcm_retrain_ticks : retrain_ticks);
}

// Much shorter than a retrain's limit, since a renegotiation that fails can still be followed by a
// retrain.
void begin_renegotiation() {
    modem_state = State::renegotiating;
    retrain_timer.start(is_pcm_link() ? 5_s : 3_s);
}

// Goes round the checks of mt_reneg, so callers must have made sure that the modulation can
// renegotiate. start_cleardown relies on this to renegotiate with no rates on offer.
void request_renegotiation(u16 rate, bool auxiliary_channel) {
    begin_renegotiation();
    send_pkt_to_dsp(Command(DpCommandId::renegotiate).byte(translate_to_dsp_line_rate(rate)).byte(auxiliary_channel));
}

// ---- What the pump's status changes mean.

void record_connection(MultimediaMode mode) {
    pound_ud.multimedia_mode = mode;
    pound_ud.termination_cause = TerminationCause::call_in_progress;
    set_diagnostic_phase(diag_mode::connected);
}

void pump_went_idle() {
    // The exchange closes the records once per connected call. An attempt that never connected
    // does not enter the ended phase.
    if (std::exchange(modem_has_connected, false)) set_diagnostic_phase(diag_mode::ended);
    V80_modem_state_ind(V80LineState::idle);
}

// Runs after a first handshake and again after each retrain or renegotiation that succeeds, so
// steps meant for one of these cases test for it.
void pump_connected() {
    retrain_timer.stop();
    // A connection reported after the controller has gone idle belongs to no call: it must not set
    // modem_has_connected or add to the log.
    if (modem_state == State::idle) return;
    modem_has_connected = true;
    if (v8_running) v8_stop();  // the far end had no V.8, or its CJ went unseen
    if (FRStatus.reconnecting) restore_line_mode();
    // The modulation and speeds must be fetched before the tests below and before
    // log_connect_info, which would otherwise describe the previous connection.
    get_modulation_mode();
    get_modulation_speeds();

    const Modulation modulation = modulation_mode_negotiated;
    // The stored quick-connect profile did not fit and the link came up as V.34, so the profile is
    // erased and not tried again.
    if (FRStatus.profile_mismatch && modulation == Modulation::v34) clear_flash();
    // A renegotiation leaves the quick-connect and call-waiting setup as it was. After a handshake
    // or a retrain, detection is armed again, with data_received carried over.
    if (modulation >= Modulation::v34 && last_modem_status != PumpStatus::renegotiating) {
        FRConfigure(QuickConnectRole::none);
        mtCWCIDInit({.data_received = CWCIDStatus.data_received, .detection_enabled = true});
    }
    FRStatus.reconnecting = false;

    pound_ud.poll_complete = false;
    const MultimediaMode mode = RunningV80Mode() ? MultimediaMode::v80 : MultimediaMode::data;
    // After a retrain the cause is already call_in_progress, so the record made at the first
    // connection stands.
    if (pound_ud.termination_cause == TerminationCause::no_previous_call) record_connection(mode);
    set_diagnostic_phase(diag_mode::connected);
    // Must follow set_diagnostic_phase, since it adds a flag to the mode belonging to that phase.
    if (modulation == Modulation::v21 || modulation == Modulation::v17) diagnostic_modem_mode |= diag_mode::v21_or_v17;
    log_connect_info();
}

void pump_retrains() {
    NegotiateLogAdd("Retrain");
    ++retrain_count;
    ++pound_ud.retrains_granted;
    // A state other than retraining means that mt_retrain did not start this one. It then needs
    // its time limit here; a retrain begun by mt_retrain keeps the limit already running.
    if (modem_state != State::retraining) {
        if (!is_pcm_link()) ++pound_ud.retrains_requested;
        begin_retrain();
    }
    // While a call-waiting alert is accepted its exchange is still in progress, and starting it
    // afresh would lose that state.
    if (!CWCIDStatus.alert_accepted) mtCWCIDInit({.data_received = CWCIDStatus.data_received});
    V80_modem_state_ind(V80LineState::retraining);
}

void pump_renegotiates() {
    NegotiateLogAdd("Renegotiate");
    ++reneg_count;
    ++pound_ud.renegotiations;
    // As with retrains, a renegotiation requested here has its state and timer already, and must
    // not have its limit extended.
    if (modem_state != State::renegotiating) begin_renegotiation();
    V80_modem_state_ind(V80LineState::renegotiating);
}

void pump_relays_caller_id() {
    // What looked like the start of a renegotiation was the alert tone.
    if (last_modem_status == PumpStatus::renegotiating) {
        // Takes back what pump_renegotiates added: a count of 2 became 3 when the tone was
        // mistaken, and returns to 2.
        --reneg_count;
        --pound_ud.renegotiations;
    }
    modem_state = State::call_waiting;
}

void status_changed() {
    KdPrintf("modem task: pump status %d in state %d", raw(modem_status), raw(modem_state));

    // Whatever the pump has just begun, the call is over; but its going idle must still close the call's records.
    if (modem_state == State::drop_requested && modem_status != PumpStatus::idle) return;
    // Errors are counted over one unbroken stretch of connection, so leaving it starts the count
    // again.
    if (modem_status != PumpStatus::connected) restart_bit_error_count();
    switch (modem_status) {
    case PumpStatus::idle: return pump_went_idle();
    case PumpStatus::connected: return pump_connected();
    case PumpStatus::retraining: return pump_retrains();
    case PumpStatus::renegotiating: return pump_renegotiates();
    case PumpStatus::caller_id_relay: return pump_relays_caller_id();
    case PumpStatus::fax_connected: return record_connection(MultimediaMode::fax);
    case PumpStatus::voice: return record_connection(MultimediaMode::voice);
    case PumpStatus::on_hold: modem_state = State::on_hold; return;
    case PumpStatus::disconnected:
        // A reason set earlier, such as retrain_timeout, is more exact than a plain cleardown and
        // is kept.
        if (hangup_reason == HangupReason::none) hangup_reason = HangupReason::cleardown;
        modem_state = State::drop_requested;
        return;
    default: return;
    }
}

// ---- The work of each state.

void follow_handshake(void (*v8_step)()) {
    if (modem_status == PumpStatus::connected)
        modem_state = State::online;
    else if (modem_status == PumpStatus::idle)
        modem_state = State::drop_requested;
    else if (v8_running && v8_step)
        v8_step();
}

void forget_call() {
    forget_rate_attempts();
    digital_loopback_on = false;
    cleardown_started = false;
    if (v8_running) v8_stop();
    V8bis_Status = {};
}

void reset_call_features() {
    mtCWCIDInit({});
    MOHInit();
    FRConfigure(QuickConnectRole::none);
}

// The state moves to dropping before the pump is reset, so run_state then waits for it to report
// idle. The profile mismatch is looked at before reset_call_features sets up quick connect anew.
void drop_call() {
    forget_call();
    modem_state = State::dropping;
    ResetDspIdle();
    init_call_progress(CallProgressMode::off);
    if (FRStatus.profile_mismatch) clear_flash();
    reset_call_features();
}

void training_timed_out() {
    // A renegotiation that ran out of time is followed by a retrain when retrains are enabled.
    // During a clear-down this is skipped, as the call is meant to end.
    if (modem_state == State::renegotiating && !cleardown_started && retrain_enabled) return mt_retrain();
    if (modem_state == State::renegotiating || cleardown_started) hangup_reason = HangupReason::retrain_timeout;
    if (modem_state == State::retraining && cleardown_started)
        pound_ud.termination_cause =
            pound_ud.first_tx_rate ? TerminationCause::retrain_failed : TerminationCause::training_failed;
    // Not graceful, so the call goes straight to drop_requested and no second clear-down is tried.
    mt_drop(false);
}

void supervise_training() {
    // The limit is tested first, so a clear-down that the far end ignores still ends, even while
    // the pump reports data mode.
    if (retrain_timer.expired()) {
        training_timed_out();
    } else if (in_data_mode()) {
        // The pump may take a few blocks to act on a request; until then, this is not yet the way back.
        if (cleardown_started) return;
        stop_quality_timers();
        retrain_timer.stop();
        modem_state = State::online;
        V80_modem_state_ind(V80LineState::data);
    } else if (!in_training() && !(modem_status == PumpStatus::handshaking && FRStatus.reconnecting)) {
        mt_drop(modem_status != PumpStatus::idle);
    }
}

void run_state() {
    switch (modem_state) {
    case State::idle:
        if (v8_running && av8a == V8AnswerMode::indicated) v8_answ();
        break;
    case State::originating: return follow_handshake(v8_orig);
    case State::answering: return follow_handshake(av8a == V8AnswerMode::off ? nullptr : v8_answ);
    case State::online:
        // The signal is not judged during training or in analog loopback, so neither can set off a
        // retrain or rate change.
        if (modem_status != PumpStatus::analog_loopback && !in_training()) test_line_quality();
        break;
    case State::drop_requested: return drop_call();
    case State::dropping:
    case State::fax_ending:
        if (modem_status == PumpStatus::idle) modem_state = State::idle;
        break;
    case State::retraining:
    case State::renegotiating: return supervise_training();
    case State::fax_answering:
    case State::fax_originating:
    case State::fax_online:
        if (modem_status == PumpStatus::fax_connected) modem_state = State::fax_online;
        if (modem_status == PumpStatus::idle) modem_state = State::fax_ending;
        break;
    case State::call_waiting:
    case State::on_hold: break;  // their own modules end these
    }
}

// A rate sequence that offers nothing tells the far end to clear down (V.32 5.4, V.34 11.7).
bool start_cleardown() {
    const Modulation modulation = modulation_mode_negotiated;
    const bool by_retrain = modulation == Modulation::v32;
    // Returning false makes mt_drop hang up directly. V.32 goes by a retrain, because mt_reneg and
    // this test admit renegotiation from V.32bis upwards.
    if (!by_retrain && (modulation < Modulation::v32bis || !in_data_mode())) return false;
    // Set before the request goes out, so that supervise_training does not take the pump's
    // lingering connected status for a recovered link.
    cleardown_started = true;
    // The empty offer must be in place before the retrain or renegotiation that carries it to the
    // far end.
    mt_set_rate_seq(0, 0, 0);
    by_retrain ? mt_retrain() : request_renegotiation(rx_bit_rate, false);
    return true;
}

}  // namespace

void mt_init() {
    NegotiateLogClear();
    modem_state = State::idle;
    ConnectionCounter = 0;
    fffb_enabled = false;
    ResetDspPoweron();
    forget_call();
    ResetDspIdle();
    set_volume(2);
    set_speaker(false);
    sys_background_task();
    dp_init_audio();
    reset_call_features();
    sysCWCIDInit();
}

void mt_reset() {
    set_speaker(false);
    set_hook_relay(false);
    sys_background_task();
    forget_call();
    mt_return_to_idle();
}

void mt_return_to_idle() {
    // The state is idle before the pump's status changes, so a late connected status is ignored by
    // pump_connected. The call's records are closed when a later pass sees the pump go idle.
    modem_state = State::idle;
    ResetDspIdle();
    init_call_progress(CallProgressMode::off);
}

void modem_task_background() {
    if (V8bis_Status.active) v8bis_Background();
    // Comes before run_state so that each state acts on this pass's status and not the last one's.
    update_modem_status();
    get_modem_diags();
    MOHBackground();
    // Empties the overlay queue in one pass. It also stops when a command to the pump was not
    // sent, leaving later requests for the next pass.
    while (DPMemMgrBackground()) {
    }
    if (modem_state != State::idle && FRStatus.active && !V8bis_Status.active) FRBackground();
    run_state();
}

void modem_timer() {
    // Time on hold or in an accepted call-waiting exchange does not count against the limit, as
    // the link cannot train meanwhile.
    if (!MOHStatus.on_hold && !CWCIDStatus.alert_accepted) retrain_timer.tick();
    line_quality_timer();
    for (u16* timer : {&dsp_timer, &cd_timer, &mt_cts_timer, &CI_timer, &fr_timer, &v8bis_timer, &CWCID_detected})
        count_down(*timer);
    ++CWCID_timer;
}

PumpStatus update_modem_status() {
    // Asleep, the pump keeps no status worth acting on.
    if (DevPowerState >= PumpPowerMode::d2) return modem_status;
    const PumpStatus status = status_of(read_dsp_modem_status_reg());

    // A handshake that starts over is not a retrain.
    if (status == PumpStatus::retraining && !modem_has_connected) return modem_status;
    modem_status = status;
    // last_modem_status is updated after the handlers have run, because they ask which status came
    // before.
    if (status != last_modem_status) status_changed();
    last_modem_status = status;
    // Applied last, on the outward status alone. If last_modem_status held digital_loopback, the
    // pump's connected status would look like a change on each pass and be logged and recorded
    // again.
    if (status == PumpStatus::connected && digital_loopback_on) modem_status = PumpStatus::digital_loopback;
    return modem_status;
}

void reset_link_supervision() {
    retrain_timer.stop();
    cleardown_started = false;
    stop_quality_timers();
    restart_bit_error_count();
}

// For a graceful drop of a V.34 call, start_cleardown renegotiates with no rates and allows 3
// seconds. If the pump reports disconnected, the state becomes drop_requested; if time runs out,
// training_timed_out calls back here with graceful false. A second call during a clear-down also
// drops at once.
void mt_drop(bool graceful) {
    NegotiateLogAdd("Hangup");
    if (is_pcm_link() && modem_has_connected) check_v90_timing_offset();
    const bool may_clear_down = graceful && modem_has_connected && !cleardown_started;
    if (!may_clear_down || !start_cleardown()) modem_state = State::drop_requested;
}

void mt_retrain() {
    const bool link_is_up = modem_status == PumpStatus::connected || in_training() || CWCIDStatus.alert_accepted;
    if (!link_is_up || modulation_mode_negotiated < Modulation::v22bis) return;
    // The state must change before the command is sent, or pump_retrains would take the retrain
    // for one begun elsewhere.
    begin_retrain();
    send_pkt_to_dsp(Command(DpCommandId::retrain).byte(0));
    V80_modem_state_ind(V80LineState::retraining);
}

void mt_reneg(u16 rate, bool auxiliary_channel) {
    if (modem_status != PumpStatus::connected || modulation_mode_negotiated < Modulation::v32bis) return;
    // V.32bis is limited to a rate found by next_common_v32bis_rate. A rate of 0, passed in or
    // returned by it, means there is nothing to ask for, and the link is left as it is.
    if (modulation_mode_negotiated == Modulation::v32bis) rate = next_common_v32bis_rate(rate);
    const bool has_auxiliary_channel = modulation_mode_negotiated == Modulation::v34 && v34_aux_ch_negotiated;
    if (rate != 0) request_renegotiation(rate, auxiliary_channel && has_auxiliary_channel);
}

// Several cases answer before the carrier bit matters, and their order counts: the S-register's
// 255 overrides an idle pump, and an idle pump or controller overrides the tests that follow.
bool check_CD() {
    constexpr u8 never_drop = 255;
    const bool carrier = read_dsp_modem_status_reg() & status_bit::carrier;
    if (fax_class != FaxClass::data || modem_status == PumpStatus::analog_loopback) return carrier;
    if (s[sreg::carrier_loss] == never_drop || modem_status == PumpStatus::handshaking) return true;
    if (modem_state == State::idle || modem_status == PumpStatus::idle) return false;
    if (in_training()) return true;

    const bool local_test = test_in_progress == LoopTest::analog || test_in_progress == LoopTest::local_digital ||
                            test_in_progress == LoopTest::analog_self_test;
    if (modulation_mode_negotiated <= Modulation::v22bis) {
        if (local_test) return carrier;
        // Reloaded whenever the carrier is seen, so it measures the time since then. A register
        // value of 14 gives 1400 ms, or 140 ticks, during which a missing carrier is still
        // reported as present.
        if (carrier) cd_timer = ticks(s[sreg::carrier_loss] * 100_ms);
        return carrier || cd_timer != 0;
    }

    // An echo-cancelling modem always hears something: only the signal's quality tells that the far end has gone.
    if (is_pcm_link() || line_quality_may_adapt() || modem_status != PumpStatus::connected || local_test) return true;
    return !signal_stays_unusable();
}

u8 read_dsp_modem_status_reg() { return get_register(CommRamRegister::modem_status); }
u8 read_dsp_tone_det_reg() { return get_register(CommRamRegister::tone_bits); }

CallProgressCode read_dsp_call_progress_reg() {
    return static_cast<CallProgressCode>(get_register(CommRamRegister::call_progress));
}

}  // namespace k41::controller
