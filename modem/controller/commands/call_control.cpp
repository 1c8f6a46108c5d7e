// A, D, H, O, Z and &T. Each checks that it may act, then posts the event that takes the ACU to the state concerned.
#include "modem/controller/commands/call_control.h"

#include <algorithm>

#include "modem/common/duration.h"
#include "modem/controller/at/acu.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/online.h"
#include "modem/controller/at/originate.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/text.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/rates.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"

namespace k41::controller {
namespace {

bool testing() { return test_in_progress != LoopTest::none; }

// In a fax session D and A only go on with the call that is up.
bool may_start_call() {
    return fax_connected ||
           at_require(!sr27::dtr_controls_calls && !sr27::leased_line && !testing() && !on_line_command);
}

void hang_up() {
    if (wwh.flags.limit_off_hook) sys_s7_timer_cancel();
    const bool data_call = on_line_command && !testing() && fax_class == FaxClass::data;
    data_call ? hangup_connection(AcuResultCode::none) : post_hangup(AcuResultCode::none);
    at_h_command = user_initiated_hangup = true;
    pound_ud.termination_cause = TerminationCause::hangup_command;
}

void take_line() {
    if (!at_require(!in_voice_mode())) return;
    if (modem_status == PumpStatus::connected || modem_status == PumpStatus::fax_connected) return;
    if (wwh.flags.limit_off_hook == 1) sys_s7_timer_set(AcuResultCode::none);
    hook = Hook::off;
    sys_change_hook_state(true);
}

// ---- O.

enum class Resume : u8 { at_once = 0, retrain = 1, renegotiate = 3, renegotiate_with_auxiliary = 4 };

constexpr Duration longest_pcm_retrain = 90_s;

bool may_resume(Resume how) {
    switch (how) {
    case Resume::at_once: return true;
    case Resume::retrain:
        return modulation_mode_negotiated >= Modulation::v22bis && MOHState != HoldState::held_by_far_end;
    case Resume::renegotiate:
    case Resume::renegotiate_with_auxiliary: return modulation_mode_negotiated >= Modulation::v32bis;
    }
    return false;
}

Duration retrain_allowance() {
    const Duration from_s10 = s[sreg::carrier_loss] * 1_s;
    if (modulation_mode_negotiated == Modulation::v34) return std::max(from_s10, 30_s);
    if (modulation_mode_negotiated == Modulation::v90) return std::max(from_s10, longest_pcm_retrain);
    return 15_s;
}

void return_online_within(Duration time) {
    ATO_WatchdogTimer = ticks(time);
    st_parse = ParseStep::return_online;
}

void resume_connection(Resume how) {
    if (how == Resume::at_once)
        return MOHState == HoldState::held_by_far_end ? return_online_within(longest_pcm_retrain)
                                                      : parse_return_online();
    const bool auxiliary = how == Resume::renegotiate_with_auxiliary && modulation_mode_negotiated == Modulation::v34;
    how == Resume::retrain ? mt_retrain() : mt_reneg(rx_bit_rate, auxiliary);
    return_online_within(retrain_allowance());
}

// The line still ends with OK; the handshake then goes on in the data row.
void leave_v8bis_to_handshake() {
    ato_received = true;
    state_type[sr14::originating ? AcuState::originate : AcuState::answer] = AcuMode::data_call;
}

// Off hook without a connection: the handshake starts in the role last used.
void start_handshake_now() {
    send_ok = false;
    sr14::originating ? build_event(AcuEventType::originate, OriginateKind::no_dialling)
                      : build_event(AcuEventType::answer);
}

// ---- &T.

enum class TestCommand : u8 { end = 0, grant_remote = 4, deny_remote = 5 };  // the others are LoopTest

// A fax call also holds the line in online command mode, but no loop can be made of it.
bool allow_test_command() {
    return !testing() && sr27::sync_mode == SyncMode::none && !fax_connected &&
           !(on_line_command && operating_mode == OperatingMode::error_control);
}

// S16 shows the test that runs; a test takes the place of the one that it varies, and leaves the other bits alone.
void start_test(LoopTest test, const RegisterFlag& status_bit, const RegisterFlag& replaced) {
    replaced = false;
    status_bit = true;
    test_in_progress = test;
    build_event(AcuEventType::test, TestRequest::local);
}

void start_local_digital_test() {
    if (!at_require(allow_test_command() && on_line_command)) return;
    post_result(AcuResultCode::ok);
    start_test(LoopTest::local_digital, sr16::local_digital_loop, sr16::local_digital_loop);
}

void start_remote_test(LoopTest test) {
    if (!at_require(allow_test_command() && on_line_command && rx_bit_rate > 300)) return;
    test == LoopTest::remote_digital ? start_test(test, sr16::remote_digital_loop, sr16::remote_digital_loop)
                                     : start_test(test, sr16::remote_self_test, sr16::remote_digital_loop);
}

void grant_remote_loop(bool granted) {
    if (!at_require(allow_test_command() && !(granted && on_line_command))) return;
    rdl_enable(granted);
    sr23::grant_remote_loop = granted;
    send_ok = true;
}

}  // namespace

void at_A() {
    if (!at_require(!in_voice_mode()) || !may_start_call()) return;
    if (!fax_connected) pound_ud_init();
    if (s[sreg::ring_count] == 1) finish_caller_id_reception();
    sr14::originating = false;
    send_ok = false;
    build_event(AcuEventType::answer);
}

void at_D(const AtParameter& dial_string) {
    if (!at_require(wwh.flags.pulse_allowed || wwh.flags.tone_allowed) || !may_start_call()) return;
    if (!fax_connected) pound_ud_init();
    if (modem_status != PumpStatus::idle && !on_line_command) {
        reset_dsp_without_hangup();
        init_call_progress(CallProgressMode::dialling);
    }
    acu_dial_string_ptr = dial_string.text.data();
    send_ok = false;
    if (ATDcheckforS(dial_string.text) != DialVerdict::allowed) return post_hangup(AcuResultCode::error);
    if (hook == Hook::off) return build_event(AcuEventType::originate, OriginateKind::dial_string);
    acu_dialing = true;
    enable_onhook_status();
}

DialVerdict ATDcheckforS(std::string_view dial_string) {
    if (const size_t at = dial_string.find('S'); at != dial_string.npos) {
        std::string_view selector = dial_string;
        selector.remove_prefix(at + 1);
        if (!selector.empty() && (!take(selector, '=') || selector.empty() || selector.front() < '0'))
            return DialVerdict::malformed;
        const auto slot = selector.empty() ? 0 : digit_value(selector.front(), stored_number_count);
        if (!slot || stored_number(*slot).front() == '\0') {
            pound_ud.termination_cause = TerminationCause::no_number;
            return DialVerdict::refused;
        }
    }
    if (dial_string.starts_with('P') || (!dial_string.starts_with('T') && sr14::pulse_dialling))
        return wwh.flags.pulse_allowed ? DialVerdict::allowed : DialVerdict::no_pulse_dialling;
    return wwh.flags.tone_allowed ? DialVerdict::allowed : DialVerdict::no_tone_dialling;
}

void at_H(const AtParameter& parameter) {
    constexpr u32 on = 0, off = 1, load_country_script = 99;
    switch (parameter.number) {
    case on: return hang_up();
    case off: return take_line();
    case load_country_script: send_ok = false; return sys_acu_start_load_script();
    default: return at_error();
    }
}

void at_O(const AtParameter& parameter) {
    if (!at_require(!voice_set_installed())) return;
    if (test_in_progress == LoopTest::analog || test_in_progress == LoopTest::remote_digital)
        return build_event(AcuEventType::test, TestRequest::resume);
    const auto how = static_cast<Resume>(parameter.number);
    if (!at_require(!testing() && !slU && !sr27::leased_line && !fax_connected && hook == Hook::off && may_resume(how)))
        return;

    if (how == Resume::at_once && V8bis_Status.host_controlled) return leave_v8bis_to_handshake();
    if (how == Resume::at_once) MOHStatus.ato_received = true;
    on_line_command ? resume_connection(how) : start_handshake_now();
}

void at_Z(const AtParameter& profile) {
    if (!at_require(profile.number < stored_profile_count)) return;
    user_initiated_hangup = testing() || hook == Hook::off || on_line_command;
    at_z_command = {.pending = true, .profile = static_cast<u8>(profile.number)};
    at_z_rsp_reqd = !on_line_command || testing();
    if (at_z_rsp_reqd) {
        post_hangup(AcuResultCode::none);
        pound_ud_init();
        pound_ud.multimedia_mode = MultimediaMode::data;
    } else {
        hangup_connection(AcuResultCode::no_carrier);
        pound_ud.termination_cause = TerminationCause::reset_command;
    }
}

void at_comma() {
    st_parse = ParseStep::pause;
    sys_set_timer(acuInstance.pause_timer, s[sreg::comma_pause] * 100u, TimerAction([] {
                      if (st_parse == ParseStep::pause) st_parse = ParseStep::execute;
                  }));
}

void acu_start_ALB_test(LoopTest test, LoopRole role) {
    const bool loopable =
        modulation_mode_negotiated == Modulation::bell212 || modulation_mode_negotiated >= Modulation::v22;
    if (!at_require(allow_test_command() && !on_line_command && dte_baud != 300 && loopable)) return;
    sr14::originating = role == LoopRole::originating;
    test == LoopTest::analog ? start_test(test, sr16::analog_loop, sr16::analog_self_test)
                             : start_test(test, sr16::analog_self_test, sr16::analog_loop);
    set_speaker(sr22::speaker_use == SpeakerUse::until_carrier || sr22::speaker_use == SpeakerUse::always);
}

void and_T(const AtParameter& test) {
    switch (test.number) {
    case raw(TestCommand::end): return testing() ? post_hangup(AcuResultCode::ok) : void();
    case raw(TestCommand::grant_remote): return grant_remote_loop(true);
    case raw(TestCommand::deny_remote): return grant_remote_loop(false);
    case raw(LoopTest::analog):
    case raw(LoopTest::analog_self_test):
        return acu_start_ALB_test(static_cast<LoopTest>(test.number), LoopRole::originating);
    case raw(LoopTest::local_digital): return start_local_digital_test();
    case raw(LoopTest::remote_digital):
    case raw(LoopTest::remote_self_test): return start_remote_test(static_cast<LoopTest>(test.number));
    default: return at_error();
    }
}

}  // namespace k41::controller
