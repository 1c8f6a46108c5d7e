// An incoming call, from off hook to the connection or the end of S7.
#include "modem/controller/at/answer.h"

#include "modem/common/duration.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/handshake.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/replies.h"

namespace k41::controller {
namespace {

// Answering is a step machine: idle_at_answ claims the answering role and sets st_answ, and
// answ_pstn_bg then runs the current step in each pass. The steps share timer1 for their own
// waits, while s7_timer runs beside them and limits the whole attempt. A failure is queued as a
// hangup event, so the teardown happens in the hangup state; a connection cancels the S7 timer and
// goes on to the fax or the data side.
constexpr Duration billing_delay = 2_s;  // the silence that the network asks of an answering modem
constexpr Duration calling_tone_wait = 4_s;

// With acu_cntrld_hangup set, the line stays off hook, because hangup_at_hook goes on hook only
// while acu_hangup_line is true, and the host sees OK instead of NO CARRIER.
void end_unanswered(TerminationCause cause) {
    pound_ud.termination_cause = cause;
    if (acu_cntrld_hangup) acu_hangup_line = false;
    post_hangup(acu_cntrld_hangup ? AcuResultCode::ok : AcuResultCode::no_carrier);
}

void answer_hangup() { end_unanswered(TerminationCause::setup_timer_expired); }

// The pump reports it for as long as call progress runs.
void listen_for_calling_tone() {
    // A result left from an earlier call would otherwise pass for this caller's tone.
    vce_DP_Tone_Detection_Result = VoiceToneResult::none;
    timer1 = ticks(calling_tone_wait);
    st_answ = AnswerStep::listen_for_fax;
}

void acu_answer() {
    off_hook();
    init_call_progress(CallProgressMode::handshake);
    if (!acuInstance.s7_timer.running())
        sys_set_timer(acuInstance.s7_timer, s[sreg::carrier_wait] * 1000u, answer_hangup);
    fax_ct_detected = false;
    timer1 = ticks(billing_delay);
    st_answ = AnswerStep::start_modem;
    // Comes after the lines above because it replaces both the step and timer1: 4 s of listening
    // instead of 2 s of silence.
    if (fax_adaptive_answer) listen_for_calling_tone();
    set_guard_tone(sr23::guard_tone);
    FRConfigure(QuickConnectRole::answering);
}

void adaptive_answer_detection() {
    if (vce_DP_Tone_Detection_Result == VoiceToneResult::fax_calling_tone) {
        pound_ud.call_setup_result = CallSetupResult::fax_calling_tone;
        fax_ct_detected = true;
        // The next step goes on only at timer1 zero, so a tone heard after 1 s saves the remaining
        // 3 s.
        timer1 = 0;
    }
    if (timer1 == 0) st_answ = AnswerStep::start_modem;
}

// Adaptive answering tells the host which kind of call it has turned out to be.
void connect_fax() {
    if (fax_ct_detected) {
        pound_ud.call_setup_result = CallSetupResult::fax_answer_tone;
        output_info(sr14::verbose ? "FAX" : "15", InfoForm::framed);
    }
    start_fax_connection();
}

void connect_data() {
    if (is_fax(fax_class)) {
        fax_class == FaxClass::class2_0 ? output_info("+FDM", InfoForm::framed)
                                        : output_response(sr14::verbose ? "DATA" : "13");
        finish_result();
        process_fax_hangup();
    }
    acu_connect();
}

void answ_handshaking() {
    // An idle pump counts as failure only while V.8bis is not active.
    if (modem_status == PumpStatus::idle && !V8bis_Status.active) {
        diagnostic_modem_mode |= diag_mode::phases;
        return end_unanswered(TerminationCause::no_common_modulation);
    }
    follow_handshake_with_dsr();
    if (modem_status != PumpStatus::connected && modem_status != PumpStatus::fax_connected) return;
    // Must come before the connection is taken up, or answer_hangup could later end a working
    // call.
    sys_s7_timer_cancel();
    modem_status == PumpStatus::fax_connected ? connect_fax() : connect_data();
}

}  // namespace

void idle_at_answ() {
    if (!enter_call_state(AcuState::answer)) return;
    pound_ud_init();
    pound_ud.call_setup_result = CallSetupResult::no_signal;
    st_answ = AnswerStep::off_hook;
}

void answ_pstn_bg() {
    switch (st_answ) {
    case AnswerStep::off_hook: return acu_answer();
    case AnswerStep::listen_for_fax: return adaptive_answer_detection();
    case AnswerStep::start_modem: return timer1 == 0 ? answ_init_modem() : void();
    case AnswerStep::handshake: return answ_handshaking();
    }
}

void answ_init_modem() {
    restart_data_path("Answer");
    // A calling tone turns the data class into the last fax class, or class 1 if there was none.
    // The next test picks fax for a heard tone or with adaptive answering off; class 1 with
    // adaptive answering on and no tone takes the data path.
    if (fax_ct_detected && fax_class == FaxClass::data)
        fax_class = is_fax(last_fax_class) ? last_fax_class : FaxClass::class1;
    if (fax_class != FaxClass::data && (fax_ct_detected || !fax_adaptive_answer)) {
        prepare_fax_call();
    } else if (!prepare_data_call()) {
        pound_ud.termination_cause = TerminationCause::unidentified;
        return post_hangup(AcuResultCode::no_carrier);
    }
    st_answ = AnswerStep::handshake;
    start_handshake();
}

}  // namespace k41::controller
