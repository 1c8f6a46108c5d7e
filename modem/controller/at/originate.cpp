// An outgoing call, step by step. The line services do the dialling and the timing, and call back when a step is over.
#include "modem/controller/at/originate.h"

#include "modem/controller/at/events.h"
#include "modem/controller/at/handshake.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/line/country_record.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

// Drives an outgoing call as a state machine: orig_pstn_bg runs the step held in st_orig, once per
// call. A step that has to wait parks st_orig at wait, with modifier_type telling whether
// process_modifiers must poll for tones; a timer or a line service callback then puts it back to
// dial. Characters are taken through acu_dial_string_ptr, which a stored number can replace
// midway. When valid_char turns false, after_dialling picks the handshake, the answering role or
// the command line. Failures leave through post_hangup, whichever step they occur in.
enum class Dialler : u8 { none, pulse, tone };

Dialler dialler = Dialler::none;  // which one the line services have been set up for
bool return_to_idle = false;      // the string ended with ';'
bool R_mode = false;              // the call goes on in the answering role
// Must outlive build_stored_dial_string, because acu_dial_string_ptr points into it while the
// digits are dialled over many passes.
StoredNumber recalled_number;

// A register value of 2 gives 2000, and 255 gives 255000, which would not fit in 16 bits.
u32 milliseconds_in(sreg::Number seconds_register) { return s[seconds_register] * 1000u; }

void wait_for(DialWait what) {
    st_orig = OriginateStep::wait;
    modifier_type = what;
}

// For attempts that count as failures of the number. A refused verdict or a bad stored slot goes
// straight to post_hangup and is not counted here.
void give_up(CallFailure failure, AcuResultCode result) {
    sys_blk_count_failure(failure);
    post_hangup(result);
}

// Both timers have to go: an expiry left pending could put st_orig back to dial, or post a no
// answer, after the call has moved on.
void stop_listening() {
    sys_stop_det_tones();
    sys_cancel_timer(acuInstance.dial_tone_timer);
    sys_cancel_timer(acuInstance.quiet_answer_timer);
}

// True when the tone is busy or congestion, which ends the call.
bool give_up_if_engaged(CallProgress tone) {
    if (tone != CallProgress::busy && tone != CallProgress::congestion) return false;
    stop_listening();
    give_up(tone == CallProgress::busy ? CallFailure::busy : CallFailure::congestion, AcuResultCode::busy);
    return true;
}

// Only a call that got as far as the handshake leaves its busy or congestion in the diagnostics record: a tone heard
// at W or @ ends the call before the modem has been started.
void give_up_in_handshake_if_engaged(CallProgress tone) {
    if (tone != CallProgress::busy && tone != CallProgress::congestion) return;
    const bool busy = tone == CallProgress::busy;
    pound_ud.call_setup_result = busy ? CallSetupResult::busy : CallSetupResult::congestion;
    if (busy) pound_ud.termination_cause = TerminationCause::busy;
    diagnostic_modem_mode = diag_mode::after_reset;
    give_up_if_engaged(tone);
}

// ---- Getting the line.

void orig_init() {
    sr14::originating = true;
    off_hook();
    // S7 is set as the line is taken, ahead of the dial tone wait and the dialling.
    // originate_handshaking cancels it once the modems have connected.
    sys_s7_timer_set(AcuResultCode::no_carrier);
}

// Expiry of the timer that phase 1 sets for the first dial tone. After a W the same timer gets a
// different callback, so a missing second tone does not end the call this way.
void originate_wait_for_dialtone_timeout() {
    pound_ud.call_setup_result = CallSetupResult::no_dial_tone;
    pound_ud.termination_cause = TerminationCause::no_dial_tone;
    give_up(CallFailure::no_dial_tone, AcuResultCode::no_dialtone);
}

void originate_dial_phase_1() {
    // Tested before anything goes off hook, since taking a ringing line would answer the incoming
    // call instead of placing this one.
    if (s[sreg::ring_count] != 0) return post_hangup(AcuResultCode::error);
    // With the line already held there is no dial tone to expect, so dialling starts at once.
    if (hook == Hook::off) return originate_dial_phase_2();
    orig_init();
    if (!sr22::wait_for_dial_tone) return originate_dial_blind();
    init_call_progress(CallProgressMode::dialling);
    st_orig = OriginateStep::wait_dial_tone;
    sys_set_timer(acuInstance.dial_tone_timer, wwh.times.dial_tone_wait_ms, originate_wait_for_dialtone_timeout);
    sys_re_enable_det_tone(ToneId::dial_tone);
}

// After an S: a stored number takes the place of the rest of the string.
bool build_stored_dial_string() {
    std::string_view rest = acu_dial_string_ptr;
    take(rest, '=');
    // An empty rest means slot 0, which is a valid choice and not an error. After the S, "=2"
    // picks slot 2, while a character that is no slot digit gives no value and ends the call.
    const auto slot = rest.empty() ? 0 : digit_value(rest.front(), stored_number_count);
    if (!slot) {
        post_hangup(AcuResultCode::error);
        return false;
    }
    recalled_number = stored_number(*slot);
    acu_dial_string_ptr = recalled_number.data();
    output_opening(acu_dial_string_ptr);
    return true;
}

void check_blacklist() {
    // Parks the state machine before asking, so that it dials nothing until
    // originate_blk_lst_status brings the verdict, and so that a verdict given within the call is
    // not overwritten by the wait.
    wait_for(DialWait::callback);
    sys_blk_check_number(acu_dial_string_ptr);
}

void orig_init_dial() {
    // st_orig stays at start, so the test is repeated in the next pass until the ring line is
    // quiet.
    if (sys_IsRingLineActive()) return;
    init_originate();
    send_ok = false;
    if (!wwh.flags.blacklisting) return originate_dial_phase_1();
    // A leading S is resolved here so that the check sees the real number and not the letter.
    // Without blacklisting, obey_modifier resolves it during dialling.
    if (*acu_dial_string_ptr == 'S') {
        ++acu_dial_string_ptr;
        if (!build_stored_dial_string()) return;
    }
    check_blacklist();
}

void orig_init_no_dial() {
    // A line that is already off hook, as when a person dialled by hand, is kept as it is.
    if (hook == Hook::on) orig_init();
    st_orig = OriginateStep::start_modem;
}

void orig_wait_for_dialtone() {
    // Other tones are ignored at this step; dial_tone_timer bounds the wait.
    if (call_progress() != CallProgress::dial_tone) return;
    stop_listening();
    originate_dial_phase_2();
}

// ---- Dialling.

void end_dialling() {
    if (dialler == Dialler::pulse) sys_post(DaaRequest::end_pulse_dial);
    if (dialler == Dialler::tone) sys_post(GentRequest::end_dtmf_dial);
    // Forgetting the dialler makes the next digit set one up again. In "9W123" the W ends dialling
    // after the 9, and the 1 starts it anew.
    dialler = Dialler::none;
}

// The country has the last word on the method.
Dialler wanted_dialler() {
    // When the two flags differ, the one permitted method overrides P and T: pulse allowed and
    // tone not gives true. When they are equal, the choice made so far stands.
    if (wwh.flags.pulse_allowed != wwh.flags.tone_allowed) sr14::pulse_dialling = wwh.flags.pulse_allowed;
    return sr14::pulse_dialling ? Dialler::pulse : Dialler::tone;
}

void select_dialler(Dialler wanted) {
    end_dialling();
    dialler = wanted;
    if (dialler == Dialler::tone) {
        sys_post(GentRequest::start_dtmf_dial);
    } else {
        // Pulse dialling holds the string until the DAA calls back. The tone branch leaves st_orig
        // at dial, so the digit goes out in the next pass.
        wait_for(DialWait::callback);
        sys_post(DaaRequest::start_pulse_dial);
    }
}

void dial_digit(char digit) {
    // Characters that exist only as tones, such as * and #, are dropped under pulse dialling; the
    // caller has already stepped past them.
    if (dialler == Dialler::pulse && !is_digit(digit)) return;
    // The wait is set ahead of the request because originate_dial_next_digit ignores a completion
    // that finds any other step.
    wait_for(DialWait::callback);
    dialler == Dialler::pulse ? sys_post(DaaRequest::pulse_digit, digit) : sys_post(GentRequest::dtmf_digit, digit);
}

void flash_hook() {
    wait_for(DialWait::callback);
    sys_post(DaaRequest::flash);
}

void pause_dialling() {
    // The dialler stays set up through the pause. With S8 at 2, ",," waits 2000 ms twice, one
    // comma at a time.
    wait_for(DialWait::callback);
    sys_set_timer(acuInstance.pause_timer, milliseconds_in(sreg::comma_pause), originate_dial_phase_2);
}

void listen_for(DialWait what) {
    // The dialler is shut down before the detectors listen, and the digits after the tone start it
    // again.
    end_dialling();
    init_call_progress(CallProgressMode::dialling);
    sys_det_ptt_tones();
    wait_for(what);
}

void stop_listening_and_dial() {
    stop_listening();
    originate_dial_phase_2();
}

// W. Dialling goes on after S6 even if no tone has come.
void originate_wait_for_tone() {
    // With dial tone detection off, W is no more than a comma.
    if (!sr22::wait_for_dial_tone) {
        end_dialling();
        return pause_dialling();
    }
    listen_for(DialWait::second_dial_tone);
    sys_set_timer(acuInstance.dial_tone_timer, milliseconds_in(sreg::dial_tone_wait), stop_listening_and_dial);
}

void originate_atd_w() {
    // Polled from process_modifiers. Any tone other than dial tone, busy or congestion leaves the
    // wait running until S6 expires.
    const CallProgress tone = call_progress();
    if (tone == CallProgress::dial_tone) return stop_listening_and_dial();
    give_up_if_engaged(tone);
}

// @. The answer counts as quiet after the country's time without a tone.
void originate_dial_quite_answer() {
    listen_for(DialWait::quiet_answer);
    // Bounds the whole wait for an answer. It runs beside quiet_answer_timer, which a tone can
    // stop and silence starts afresh.
    sys_set_timer(acuInstance.dial_tone_timer, milliseconds_in(sreg::carrier_wait),
                  TimerAction([] { post_hangup(AcuResultCode::no_answer); }));
}

void originate_atd_quite() {
    constexpr u8 first_two_channels = 0x03;
    if (give_up_if_engaged(call_progress())) return;
    // The silence must be unbroken. With a quiet time of 5000 ms, a tone after 3000 ms cancels the
    // timer, and the full 5000 ms begins again once both channels are clear.
    if (read_dsp_tone_det_reg() & first_two_channels) {
        sys_cancel_timer(acuInstance.quiet_answer_timer);
    } else if (!acuInstance.quiet_answer_timer.running()) {
        sys_set_timer(acuInstance.quiet_answer_timer, wwh.times.quiet_answer_ms, stop_listening_and_dial);
    }
}

void prepare_voice_first_call() {
    sr14::originating = false;
    connect_type = ConnectType::data;
    modulation_mode_requested = Modulation::v32bis;
    v8_connect_packet();
    modem_vcf_ci_detect();
}

void end_of_string() {
    // The step remains dial, so the next pass of originate_dial finds no characters left and goes
    // to after_dialling. Text behind a ';' is therefore not dialled.
    valid_char = false;
    end_dialling();
}

void obey_modifier(char modifier) {
    // A character without a case is skipped, since the pointer has already passed it. P and T just
    // set a flag that takes effect at the next digit: in "P12T3" the 3 finds a pulse dialler where
    // tone is wanted, and the dialler is changed first.
    switch (modifier) {
    case '!': return flash_hook();
    case ',': return pause_dialling();
    case 'W': return originate_wait_for_tone();
    case '@': return originate_dial_quite_answer();
    case 'P':
        if (wwh.flags.pulse_allowed) sr14::pulse_dialling = true;
        return;
    case 'T':
        if (wwh.flags.tone_allowed) sr14::pulse_dialling = false;
        return;
    case 'S':
        if (build_stored_dial_string() && wwh.flags.blacklisting) check_blacklist();
        return;
    case 'R': R_mode = true; return;
    case ';':
        return_to_idle = true;
        if (av8a == V8AnswerMode::indicated) prepare_voice_first_call();
        return end_of_string();
    }
}

void after_dialling() {
    if (!return_to_idle && sr22::speaker_use == SpeakerUse::from_dialled_to_carrier) set_speaker(true);
    // R is tested first, so a string with both R and ';' goes on to answer.
    if (R_mode) {
        build_event(AcuEventType::answer);
    } else if (return_to_idle) {
        timer1 = 0;
        send_ok = true;
        if (!in_voice_mode()) build_event(AcuEventType::parse, ParseReason::command_line);
    } else {
        st_orig = OriginateStep::start_modem;
    }
    R_mode = return_to_idle = false;
}

// ---- The handshake.

void watch_call_progress() {
    const CallProgress tone = call_progress();
    if (tone == CallProgress::ringback) post_result(AcuResultCode::ringback);
    give_up_in_handshake_if_engaged(tone);
}

void originate_handshaking() {
    // An idle pump means that the handshake has ended without a connection, except during V.8bis,
    // when the pump may be idle while the exchange is still going on.
    if (modem_status == PumpStatus::idle && !V8bis_Status.active)
        return give_up(CallFailure::aborted, AcuResultCode::no_carrier);
    follow_handshake_with_dsr();
    if (modem_status != PumpStatus::connected && modem_status != PumpStatus::fax_connected) {
        if (sr22::detect_busy) watch_call_progress();
        return;
    }
    // Left running, S7 would hang up the connected call with NO CARRIER.
    sys_s7_timer_cancel();
    sys_stop_det_tones();
    if (wwh.flags.blacklisting) sys_blk_cancel_last_entry();
    modem_status == PumpStatus::fax_connected ? start_fax_connection() : acu_connect();
}

}  // namespace

void init_originate() {
    dialler = Dialler::none;
    modifier_type = DialWait::callback;
    return_to_idle = R_mode = false;
    // Without this a second call would find the string used up and skip dialling.
    valid_char = true;
}

void idle_at_orig() {
    if (!enter_call_state(AcuState::originate)) return;
    const auto kind = acu_event.as<OriginateKind>();
    // Stands for slot 0: once the S has been taken, nothing follows it, and
    // build_stored_dial_string reads that as 0.
    if (kind == OriginateKind::stored_number) acu_dial_string_ptr = "S";
    st_orig = kind == OriginateKind::no_dialling ? OriginateStep::no_dialling : OriginateStep::start;
}

void orig_pstn_bg() {
    switch (st_orig) {
    case OriginateStep::start: return orig_init_dial();
    case OriginateStep::no_dialling: return orig_init_no_dial();
    case OriginateStep::wait_dial_tone: return orig_wait_for_dialtone();
    case OriginateStep::dial: return originate_dial();
    case OriginateStep::start_modem: return orig_init_modem();
    case OriginateStep::handshake: return originate_handshaking();
    case OriginateStep::wait: return process_modifiers();
    }
}

void originate_blk_lst_status(BlacklistVerdict verdict) {
    // The verdict can come after the call has been dropped; it must not then restart dialling.
    if (acu_state != AcuState::originate) return;
    switch (verdict) {
    // On hook, the check came before the line was taken. Off hook, it was for an S within the
    // string, and dialling resumes with the stored number.
    case BlacklistVerdict::allowed: return hook == Hook::on ? originate_dial_phase_1() : originate_dial_phase_2();
    case BlacklistVerdict::delayed: return post_hangup(AcuResultCode::delayed_call);
    case BlacklistVerdict::blacklisted:
        pound_ud.termination_cause = TerminationCause::blacklisted;
        return post_hangup(AcuResultCode::blacklisted);
    }
}

void originate_dial_blind() {
    constexpr u32 settling_ms = 50;
    wait_for(DialWait::callback);
    // An S6 of 2 gives 2050 ms before the first digit.
    sys_set_timer(acuInstance.dial_tone_timer, milliseconds_in(sreg::dial_tone_wait) + settling_ms,
                  originate_dial_phase_2);
}

void originate_dial_phase_2() {
    // Clears a finished W or @, so that a later wait does not poll for its tones again.
    modifier_type = DialWait::callback;
    st_orig = OriginateStep::dial;
}

void originate_dial_next_digit() {
    // A completion that arrives after the step has changed is dropped; otherwise it could pull a
    // handshake back to dialling.
    if (st_orig == OriginateStep::wait) originate_dial_phase_2();
}

// One character in each pass. A digit stays in the string until its dialler has been set up.
void originate_dial() {
    if (!valid_char) return after_dialling();
    const char c = *acu_dial_string_ptr;
    if (c == '\0') return end_of_string();
    // For "T5" the first pass obeys the T, the second sets up the tone dialler and the third sends
    // the 5.
    if (is_dtmf_character(c) && dialler != wanted_dialler()) return select_dialler(wanted_dialler());
    // Has to come before the modifier is obeyed: S replaces the pointer, and stepping afterwards
    // would lose the first character of the stored number.
    ++acu_dial_string_ptr;
    is_dtmf_character(c) ? dial_digit(c) : obey_modifier(c);
}

void process_modifiers() {
    // A W that succeeds here sets modifier_type to callback, so the test below it fails in the
    // same pass.
    if (modifier_type == DialWait::second_dial_tone) originate_atd_w();
    if (modifier_type == DialWait::quiet_answer) originate_atd_quite();
}

void orig_init_modem() {
    // Stands as the result until more is known; busy or congestion heard in the handshake replaces
    // it.
    pound_ud.call_setup_result = CallSetupResult::no_signal;
    init_call_progress(CallProgressMode::handshake);
    if (fax_class != FaxClass::data) {
        prepare_fax_call();
    } else {
        restart_data_path("Originate");
        if (!prepare_data_call()) return post_hangup(AcuResultCode::no_carrier);
        FRConfigure(QuickConnectRole::originating);
    }
    st_orig = OriginateStep::handshake;
    sys_det_ptt_tones();
    // Must leave the pump busy or V.8bis active, because the next pass of originate_handshaking
    // treats anything less as a failed call.
    start_handshake();
}

void kb_abort() {
    sys_cancel_timer(acuInstance.ls_timer);
    // In the higher modes a key does not end the call, though ls_timer has been cancelled by then.
    if (comm_mode > CommMode::sync_after_dialling) return;
    user_initiated_hangup = true;
    diagnostic_modem_mode = diag_mode::after_reset;
    pound_ud.termination_cause = TerminationCause::key_abort;
    give_up(CallFailure::aborted, AcuResultCode::no_carrier);
}

}  // namespace k41::controller
