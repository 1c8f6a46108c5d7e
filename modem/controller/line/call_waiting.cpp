#include "modem/controller/line/call_waiting.h"

#include <utility>

#include "modem/common/duration.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"

namespace k41::controller {
namespace {

// What the pump's detector hears.
enum class Heard : u8 { nothing_yet = 0, alert_tone = 1, other_signal = 2, dual_tone = 3 };

// The values of +PCW.
enum class Policy : u8 { ring_terminal = 0, hang_up = 1, ignore = 2 };

constexpr Duration message_wait = 1_s;
constexpr Duration message_wait_in_japan = 4_s;
constexpr Duration longest_message = 1_s;
constexpr Duration ring_indication = 2_s;
constexpr Duration alert_memory = 90_s;

u64 last_step_ms = 0;
LineIsrMode data_line_mode = LineIsrMode::async_mnp;

Policy policy() { return static_cast<Policy>(V92_call_waiting); }
int in_ticks(u16 milliseconds) { return ticks(milliseconds * 1_ms); }
bool timer_within(u16 min_ms, u16 max_ms) { return CWCID_timer >= in_ticks(min_ms) && CWCID_timer <= in_ticks(max_ms); }

void enter(CallWaitingState state) {
    CWCIDState = state;
    CWCID_timer = 0;
}

void time_alert_tone(Heard heard) {
    const AlertToneTiming& timing = wwh.alert_timing;
    const bool ended = heard == Heard::other_signal || heard == Heard::dual_tone;
    if (ended && timer_within(timing.min_ms, timing.max_ms)) {
        CWCIDStatus.alert_accepted = true;
        enter(CallWaitingState::alert_accepted);
    } else if (ended || CWCID_timer > in_ticks(timing.max_ms)) {
        mtCWCIDInit({.data_received = CWCIDStatus.data_received, .detection_enabled = true});
    }
}

void await_gap(Heard heard) {
    if (in_japan()) return enter(CallWaitingState::acknowledge);
    if (heard == Heard::dual_tone) return enter(CallWaitingState::check_gap);
    if (CWCID_timer <= in_ticks(wwh.alert_signal.give_up_ms)) return;
    CWCIDStatus.detection_enabled = false;
    enter(CallWaitingState::report);
}

// A dual tone of the right length shows that the exchange has a message and awaits our acknowledgement.
void check_gap(Heard heard) {
    const AlertToneSignal& signal = wwh.alert_signal;
    const bool gap_ended = heard == Heard::alert_tone || heard == Heard::other_signal;
    if (!gap_ended && CWCID_timer <= in_ticks(signal.give_up_ms)) return;
    CWCIDStatus.detection_enabled = false;
    const bool wanted = timer_within(signal.ack_window_start_ms, signal.ack_window_end_ms);
    enter(wanted ? CallWaitingState::acknowledge : CallWaitingState::report);
}

void acknowledge() {
    send_pump_init(PumpInit::light);
    packet_modem_init_call_progress(CallProgressMode::dialling);
    if (!in_japan()) {
        modem_config_dtmf_dial(s[sreg::dtmf_duration], s[sreg::dtmf_duration]);
        ModemSetTxLevel(TxLevelKind::dtmf);
        modem_dial_digit('D');
    }
    dp_config_caller_id(CidRelayCommand::during_call);
    data_line_mode = line_isr_mode;
    line_isr_mode = LineIsrMode::receive_only;  // the data link's hooks stay, for when the call resumes
    line_from_clear();
    caller_id_buffer = {};
    CWCIDState = CallWaitingState::await_data;
    CWCID_timer = -ticks(in_japan() ? message_wait_in_japan : message_wait);
}

void end_reception() {
    line_isr_mode = data_line_mode;
    ModemSetTxLevel(TxLevelKind::data);
    enter(CallWaitingState::report);
}

void receive() {
    collect_caller_id_bytes();
    if (CWCID_timer <= ticks(longest_message)) return;
    CWCIDStatus.data_received = true;
    end_reception();
}

void resume_data_call() {
    constexpr u8 after_interruption = 0x01;
    send_pkt_to_dsp(
        Command(DpCommandId::retrain).byte(raw(modulation_mode_negotiated) << 2 | FRDspMode << 1 | after_interruption));
}

void report() {
    line_port_reinit();
    if (dte_mode == DteMode::acu && policy() != Policy::ignore) {
        output_info("RING", InfoForm::framed);
        CWCIDDisplay();
        output_info("RING", InfoForm::framed);
    }
    if (policy() == Policy::hang_up) {
        mt_drop(false);
        return mtCWCIDInit({});
    }
    resume_data_call();
    if (policy() == Policy::ignore) return mtCWCIDInit({.detection_enabled = true});
    set_dte_ri(true);
    CWCIDStatus.ring_indicated = true;
    enter(CallWaitingState::ring_terminal);
}

void ring_terminal() {
    if (CWCID_timer <= ticks(ring_indication)) return;
    mtCWCIDInit({.data_received = CWCIDStatus.data_received});
    CWCID_detected = ticks(alert_memory);
}

void CWCIDBackground() {
    if (std::exchange(last_step_ms, sys_clock_ms()) == sys_clock_ms()) return;
    const Heard heard = CWCIDStatus.detection_enabled ? static_cast<Heard>(get_register(CommRamRegister::call_waiting))
                                                      : Heard::other_signal;
    switch (CWCIDState) {
    case CallWaitingState::listen:
        if (heard != Heard::alert_tone) return;
        CWCIDStatus.tone_seen = true;
        set_register(CommRamRegister::call_waiting_flag, true);
        return enter(CallWaitingState::tone_on);
    case CallWaitingState::tone_on: return time_alert_tone(heard);
    case CallWaitingState::alert_accepted: return await_gap(heard);
    case CallWaitingState::check_gap: return check_gap(heard);
    case CallWaitingState::acknowledge: return acknowledge();
    case CallWaitingState::await_data:
        if (line_from_num() != 0) return enter(CallWaitingState::receive);
        if (CWCID_timer > 0) end_reception();
        return;
    case CallWaitingState::receive: return receive();
    case CallWaitingState::report: return report();
    case CallWaitingState::ring_terminal: return ring_terminal();
    }
}

}  // namespace

void sysCWCIDInit() { sys_post(DetcwRequest::init); }

void DETCW_shell(const SysEvent& event) {
    if (event.request<DetcwRequest>() == DetcwRequest::poll) CWCIDBackground();
    sys_post(DetcwRequest::poll);
}

void mtCWCIDInit(CallWaitingStatus status) {
    if (CWCIDStatus.ring_indicated) set_dte_ri(false);
    CWCIDState = CallWaitingState::listen;
    CWCIDStatus = status;
    set_register(CommRamRegister::call_waiting_flag, false);
    if (!status.detection_enabled) return;
    Command set_up(DpCommandId::init_cw_parameter);
    for (u16 parameter : wwh.alert_timing.detector_parameters) set_up.word(parameter);
    for (u16 hz : wwh.alert_signal.tones_hz) set_up.word(hz);
    send_pkt_to_dsp(set_up);
}

void CWCIDDisplay() {
    if (std::exchange(CWCIDStatus.data_received, false)) format_CID_msg(CallerIdReport::formatted);
}

}  // namespace k41::controller
