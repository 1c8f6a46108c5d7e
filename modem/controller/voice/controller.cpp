#include "modem/controller/voice/controller.h"

#include <algorithm>

#include "modem/controller/at/state.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/transport/relays.h"
#include "modem/controller/voice/events.h"
#include "modem/controller/voice/requests.h"
#include "modem/controller/voice/settings.h"
#include "modem/controller/voice/state.h"
#include "modem/controller/voice/stream.h"

namespace k41::controller {
namespace {

// Nothing tells a modem that a person has answered, except that ring-back stops or never comes.
VoiceTimer ringback_timer;

void take_line() {
    set_hook_relay(true);
    set_voice_relay(true);
}

void start_listening() {
    if (!vce.hands_free_running) start_voice_pump();
    sys_det_ptt_tones();
    if (get_hook_relay()) sys_post(DetrRequest::reset_keeping_selection);
}

void start_idle() {
    dp_init_call_progress(CallProgressMode::off);
    sys_stop_det_tones();
    if (vce.hands_free == HandsFree::none) dp_vce_compression_init(VoiceDirection::idle);
    vce.activity = VoiceActivity::idle;
    vce.step = VoiceStep::idle;
}

void connect() {
    start_listening();
    vce.activity = VoiceActivity::command;
    vce.step = VoiceStep::connected;
}

void far_end_answered() {
    sys_s7_timer_cancel();
    if (vce.hands_free == HandsFree::none) return connect();
    dp_vce_speakerphone(true);
    vce.step = VoiceStep::connected;
}

void restart_ringback_timer() {
    ringback_timer.start(vce.step == VoiceStep::await_ringback ? voice_parameters.ringback_never_time * 1_s
                                                               : voice_parameters.ringback_gone_time * 100_ms);
}

VoiceBgResult await_answer(VoiceDleCode heard) {
    if (heard == VoiceDleCode::ringback) vce.step = VoiceStep::ringback_heard;
    if (heard == VoiceDleCode::ringback || heard == VoiceDleCode::busy) {
        restart_ringback_timer();
        return heard == VoiceDleCode::ringback ? VoiceBgResult::ringback : VoiceBgResult::busy_tone;
    }
    if (ringback_timer.running()) return VoiceBgResult::in_progress;
    far_end_answered();
    return VoiceBgResult::ready;
}

VoiceBgResult follow_stream() {
    const StreamStatus status = serve_voice_stream();
    if (status == StreamStatus::running) return VoiceBgResult::in_progress;
    line_isr_mode = LineIsrMode::async_mnp;
    vce.hands_free_running = false;
    connect();
    return status == StreamStatus::finished ? VoiceBgResult::ready : VoiceBgResult::hung_up;
}

void leave_voice_pump() {
    dp_return_to_idle();
    line_isr_mode = LineIsrMode::async_mnp;
    sys_stop_det_tones();
    vce.selection = 0;
    vce.call_screening = vce.hands_free_running = false;
    vce.activity = VoiceActivity::idle;
}

// ---- The selections of +VLS (V.253 table 13).

void use_path(VoicePath path, AudioState hardware) {
    dp_set_hardware_state(hardware);
    vce.path = path;
    vce.hands_free_running = false;
    on_line_command = true;
    connect();
}

void leave_command_mode() {
    vce.activity = VoiceActivity::idle;
    vce.step = VoiceStep::idle;
    on_line_command = false;
}

void select_nothing() {
    vce_hangup();
    dp_vce_speaker(false);
    leave_command_mode();
}

// From the speakerphone, the line alone means hold, until somebody lifts the local phone.
void select_line() {
    if (get_phone_relay()) {
        dp_vce_speaker(false);
        return use_path(VoicePath::none, AudioState::idle);
    }
    const bool hold = vce.hands_free != HandsFree::none;
    use_path(hold ? VoicePath::line_muted : VoicePath::line, AudioState::voice_line);
    vce.call_screening = true;
    vce.local_phone_takes_over = hold;
    if (!hold) return;
    dp_mute_speaker(true);
    dp_mute_mic(true);
}

void select_speaker() {
    if (!vce.local_phone_reported) dp_vce_speaker(true);
    use_path(VoicePath::speaker, vce.local_phone_reported ? AudioState::local_phone : AudioState::speaker);
    if (vce.local_phone_reported) dp_speaker_mode(0, AudioChannel::speakerphone);
}

void select_line_with_speaker() {
    use_path(VoicePath::line, AudioState::voice_line);
    dp_vce_speaker(true);
}

void select_speakerphone() {
    if (vce.hands_free == HandsFree::none) vce.hands_free = HandsFree::speakerphone;
    dp_vce_speakerphone(true);
    vce.path = VoicePath::speakerphone;
    vce.call_screening = false;
    leave_command_mode();
}

// Listen without being heard.
void select_listening_in() {
    if (vce.call_screening) {
        dp_vce_speaker(true);
        on_line_command = false;
        return;
    }
    dp_mute_mic(true);
    vce.path = VoicePath::line_muted;
    leave_command_mode();
}

void select_local_phone() { use_path(VoicePath::local_phone, AudioState::local_phone); }
void select_microphone() { use_path(VoicePath::microphone, AudioState::microphone); }
void select_headset() { use_path(VoicePath::headset, AudioState::headset); }

// clang-format off
constexpr VoiceSelection selections[] = {
    { 0, " ",     select_nothing},
    { 1, "T",     select_line},
    { 2, "L",     select_local_phone},
    { 4, "S",     select_speaker},
    { 5, "ST",    select_line_with_speaker},
    { 6, "M",     select_microphone},
    { 7, "MST",   select_speakerphone},
    { 8, "S1",    select_speaker},
    { 9, "S1T",   select_listening_in},
    {11, "M1",    select_microphone},
    {13, "M1S1T", select_speakerphone},
    {14, "H",     select_headset},
    {15, "HT",    select_speakerphone},
};
// clang-format on

}  // namespace

void vce_init() {
    vce = {.step = VoiceStep::start_idle};
    voice_format = {};
    voice_parameters = {};
    vce_inactivity_time = 0;
    reset_voice_events();
    modem_state = ModemTaskState::idle;
}

VoiceBgResult vce_bg() {
    clear_vce_array();
    if (vce.step == VoiceStep::off) return VoiceBgResult::idle;
    if (vce.step == VoiceStep::streaming) return follow_stream();
    if (vce.step == VoiceStep::start_idle) start_idle();
    if (vce.step == VoiceStep::connect) connect();

    const VoiceDleCode heard = vce_call_progress();
    vce_local_hook_status();
    if (vce.step == VoiceStep::await_ringback || vce.step == VoiceStep::ringback_heard) return await_answer(heard);
    const bool connected = vce.step == VoiceStep::connected && vce.activity == VoiceActivity::command;
    return connected && heard != VoiceDleCode::none ? VoiceBgResult::call_progress : VoiceBgResult::idle;
}

void vce_prepare_to_dial() {
    if (!vce.hands_free_running) {
        if (vce.hands_free != HandsFree::none) {
            mt_exit_spkrphn();
            dp_return_to_idle();
            dp_init_call_progress(CallProgressMode::off);
        }
        dp_vce_speaker(true);
    }
    take_line();
}

void vce_dialled() {
    if (vce.hands_free_running) dp_vce_speakerphone(true);  // the dialler has stopped it
    vce.path = VoicePath::line;
    vce.step = VoiceStep::await_ringback;
    start_listening();
    expect_call_progress();
    restart_ringback_timer();
}

void vce_answer() {
    take_line();
    vce.path = VoicePath::line;
    vce.step = VoiceStep::connect;
}

// Going on hook, however briefly, resets the pump.
void vce_hook_flash() {
    if (!get_hook_relay()) return;
    dp_vce_flash();
    vce.hands_free_running ? dp_vce_speakerphone(true) : start_listening();
}

void vce_hangup() {
    if (vce.hands_free == HandsFree::telephone_emulation) vce.hands_free = HandsFree::none;
    leave_voice_pump();
    mt_return_to_idle();
    dp_set_hardware_state(AudioState::idle);
    vce.path = VoicePath::none;
    vce.step = VoiceStep::start_idle;
}

void vce_reset() {
    if (vce.path != VoicePath::none) dp_set_hardware_state(get_hook_relay() ? AudioState::line : AudioState::idle);
    leave_voice_pump();
    dp_init_call_progress(CallProgressMode::off);
    vce = {};
}

std::span<const VoiceSelection> voice_selections() { return selections; }

bool select_voice_path(u32 value) {
    const auto* selection = std::ranges::find(selections, value, &VoiceSelection::value);
    if (selection == std::end(selections)) return false;
    vce.local_phone_takes_over = false;
    selection->select();
    vce.selection = value;
    return true;
}

}  // namespace k41::controller
