// Every hang-up in voice mode also leaves class 8.
#include "modem/controller/voice/voice.h"

#include "modem/common/dle.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/originate.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/state.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/commands/basic.h"
#include "modem/controller/commands/data_options.h"
#include "modem/controller/commands/v80.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/datapath/ports/v8_octets.h"
#include "modem/controller/fax/service_class.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/relays.h"
#include "modem/controller/voice/commands.h"
#include "modem/controller/voice/controller.h"
#include "modem/controller/voice/events.h"
#include "modem/controller/voice/state.h"

namespace k41::controller {
namespace {

void select_command_set(bool voice) {
    voice_cmd_set = voice ? VoiceCommandSet::tia : VoiceCommandSet::none;
    set_acu_at_cmds(!voice);
    set_acu_data_cmds(!voice);
    set_voice_tia_at_cmds(voice);
    state_type[AcuState::idle] = state_type[AcuState::parse] = voice ? AcuMode::voice : AcuMode::offline;
    state_type[AcuState::online] = voice ? AcuMode::voice : AcuMode::data_call;
    on_line_command = false;
}

void take_terminal_back() {
    if (!voice_dte_enabled) return;
    voice_dte_reset();
    acu_restart();
}

void hang_up_and_leave() {
    take_terminal_back();
    vce_hangup();
    vce = {};
    set_speaker(false);
    sys_acu_soft_reset();
    forget_call();
    hook = Hook::on;
    s[sreg::ring_count] = 0;
    acu_cntrld_hangup = at_h_command = false;
    fax_class = FaxClass::data;
    select_command_set(false);
    install_class_commands();
    acu_state = AcuState::idle;
}

void end_call_with(AcuResultCode result) {
    hang_up_and_leave();
    if (at_z_command)
        at_z_rsp_reqd = true;  // the reset answers
    else
        post_result(result);
}

void indicate_v8_caller() {
    if (ci_count < ci_syncs_needed) return;
    ci_count = 0;
    acu_v8_indicate(V8Indication::call_indicator, av8cf);
    init_call_progress(CallProgressMode::off);
}

void output_voice_result(VoiceDleCode code) {
    const char bytes[] = {dle::escape, raw(code)};
    output_info({bytes, sizeof bytes}, code == VoiceDleCode::ring ? InfoForm::bare : InfoForm::line);
}

}  // namespace

void initialize_voice() {
    vce = {};
    voice_cmd_set = VoiceCommandSet::none;
    if (voice_dte_enabled) voice_dte_reset();
    set_voice_acu_at_cmds(true);
}

void acu_voice_cmd_init(bool entering) {
    if (entering == voice_set_installed()) return;
    select_command_set(entering);
    if (entering) return vce_init();
    vce_reset();
    hook = get_hook_relay() ? Hook::off : Hook::on;
}

void process_voice_bg() {
    if (!in_voice_mode()) return;
    switch (vce_bg()) {
    case VoiceBgResult::idle:
        V8Used = false;
        indicate_v8_caller();
        break;
    case VoiceBgResult::hung_up: end_call_with(AcuResultCode::ok); break;
    case VoiceBgResult::ready:
        take_terminal_back();
        build_event(AcuEventType::idle);
        post_result(AcuResultCode::ok);
        break;
    case VoiceBgResult::in_progress:
    case VoiceBgResult::call_progress:
    case VoiceBgResult::ringback:
    case VoiceBgResult::busy_tone: break;
    }
    if (vce_array.front() == 0) return;
    message_ptr = vce_array.data();
    post_result(AcuResultCode::bare_message);
}

void idle_voice_bg() {
    if (timer2 == 0) s[sreg::ring_count] = 0;
}

void orig_voice_bg() {
    if (st_orig == OriginateStep::dial) return originate_dial();
    if (st_orig == OriginateStep::wait) return process_modifiers();
    if (st_orig != OriginateStep::start_modem) return;
    st_orig = OriginateStep::handshake;
    vce_dialled();
    if (vce.hands_free != HandsFree::none) sys_s7_timer_set(AcuResultCode::no_answer);
}

void voice_msg() {
    switch (acu_event.as<AcuResultCode>()) {
    case AcuResultCode::voice_ring: return output_voice_result(VoiceDleCode::ring);
    case AcuResultCode::voice_ring_begins: return output_voice_result(VoiceDleCode::packet_begins);
    case AcuResultCode::voice_ring_ends: return output_voice_result(VoiceDleCode::packet_ends);
    default: return idle_at_msg();
    }
}

void parse_orig_voice() {
    const auto kind = acu_event.as<OriginateKind>();
    state_type[AcuState::originate] = AcuMode::voice;
    vce_prepare_to_dial();
    init_originate();
    send_ok = false;
    ModemSetTxLevel(TxLevelKind::dtmf);
    set_dte_cts(true);
    if (kind == OriginateKind::stored_number) acu_dial_string_ptr = "S";
    if (kind == OriginateKind::no_dialling)
        st_orig = OriginateStep::start_modem;
    else
        originate_dial_blind();
}

void parse_answ_voice() {
    on_line_command = true;
    vce_answer();
}

// A call that got further than its dialling has the modem task in it, perhaps with a V.8 exchange, so the task ends
// it too.
void voice_kb_abort() {
    mt_reset();
    end_call_with(AcuResultCode::ok);
    pound_ud.termination_cause = TerminationCause::key_abort;
}

void orig_voice_hangup() { end_call_with(acu_event.as<AcuResultCode>()); }

void online_hangup_voice() {
    const bool failed = acu_event.as<AcuResultCode>() == AcuResultCode::error;
    mt_reset();
    end_call_with(failed ? AcuResultCode::error : AcuResultCode::ok);
}

void voice_v24() {
    if (acu_event.as<V24Change>() != V24Change::dtr_off) return;
    if (sr21::dtr_mode == DtrMode::hang_up) post_hangup(AcuResultCode::none);
    if (sr21::dtr_mode == DtrMode::reset) build_event(AcuEventType::hard_reset);
}

}  // namespace k41::controller
