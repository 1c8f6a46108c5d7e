#include "modem/controller/line/daa.h"

#include <algorithm>

#include "modem/controller/at/originate.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/state.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/relays.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

constexpr u32 on_hook_check_ms = 400;
constexpr u32 loop_current_check_ms = 100;

SysTimer daa_timer;

// A script can take the row away while a timer runs; the step then finds an empty one, which moves no relay.
const DaaRow& row() {
    static constexpr DaaRow empty{};
    const DaaRow* selected = selected_daa_row();
    return selected ? *selected : empty;
}

void after(u32 delay_ms, void (*step)()) {
    if (delay_ms == 0) return step();
    sys_set_timer(daa_timer, delay_ms, step);
}

void report_next_step() { sys_post(AcuReport::next_dial_step); }

// ---- The hook.

void release_line() {
    DAA_set_relay(row().on_hook);
    set_run_time_for_hook(false);
    pound_ud.off_hook = false;
}

void DAA_stop() {
    sys_cancel_timer(daa_timer);
    sys_cancel_timer(acuInstance.ls_timer);
    release_line();
}

void DAA_offhook() {
    DAA_set_relay(row().off_hook);
    set_run_time_for_hook(true);
    sys_post(AcuReport::off_hook);
}

// The shunt draws a strong current at first, which the exchange is sure to notice.
void DAA_switch_to_offhook(void (*then)()) {
    DAA_set_relay(row().pre_off_hook);
    pound_ud.off_hook = true;
    after(row().off_hook_delay_ms, then);
}

// ---- The line check before dialling. It holds the originate state until the line has been taken and found live.

bool line_check_wanted() {
    return (LineCurrentDetEnable || LineInUseEnable) && acu_dialing && acu_state == AcuState::originate &&
           state_type[AcuState::originate] != AcuMode::voice;
}

void DAA_ck_line_status_cmplt() {
    DAA_offhook();
    if (sr22::wait_for_dial_tone) st_orig = OriginateStep::wait_dial_tone;
}

void DAA_offhk_CO_current() {
    packet_modem_init_call_progress(CallProgressMode::dialling);
    sys_set_timer(acuInstance.ls_timer, loop_current_check_ms, DAA_ck_line_status_cmplt);
}

void DAA_on_hook_status_cmplt() {
    DAA_switch_to_offhook(DAA_offhk_CO_current);

    // The pause before blind dialling counts from now, not from the request.
    if (!sr22::wait_for_dial_tone) originate_dial_blind();
}

void go_off_hook() {
    if (pound_ud.off_hook && sys_get_hook_state()) return;
    if (!line_check_wanted()) return DAA_switch_to_offhook(DAA_offhook);
    st_orig = OriginateStep::wait;
    modifier_type = DialWait::callback;
    sys_set_timer(acuInstance.ls_timer, on_hook_check_ms, DAA_on_hook_status_cmplt);
}

// ---- Pulses. The pump makes them; we only know how long they take.

void DAA_ready_to_dial() {
    modem_config_pulse_dial(row().make_ms, row().break_ms, row().inter_digit_ms);
    report_next_step();
}

void DAA_start_pulse_dial() {
    DAA_set_relay(row().pulse_dialling);
    after(row().pre_dial_ms, DAA_ready_to_dial);
}

void DAA_dial_digit(char digit) {
    int pulses = digit - '0';
    if (CurrentCountry.id == calling_code_new_zealand) pulses = 10 - pulses;  // their dials run backwards
    if (pulses == 0) pulses = 10;
    sys_set_timer(daa_timer, (row().make_ms + row().break_ms) * pulses + row().inter_digit_ms, report_next_step);
    modem_dial_digit(static_cast<char>('0' + pulses % 10));
}

void DAA_flash_ok() {
    report_next_step();
    DAA_set_relay(row().off_hook);
}

void DAA_flash() {
    DAA_set_relay(row().on_hook);
    after(row().flash_ms, DAA_flash_ok);
}

void DAA_set_type() {
    if (!selected_daa_row()) daa_type = DaaType::none;
}

}  // namespace

const DaaRow* selected_daa_row() {
    const DaaRow* found = std::ranges::find(wwh.daa, daa_type, &DaaRow::type);
    return daa_type == DaaType::none || found == wwh.daa.end() ? nullptr : found;
}

void DAA_shell(const SysEvent& event) {
    DAA_set_type();
    if (daa_type == DaaType::none) return;
    switch (event.request<DaaRequest>()) {
    case DaaRequest::select_type: return;
    case DaaRequest::reset: return release_line();
    case DaaRequest::stop:
    case DaaRequest::on_hook: return DAA_stop();
    case DaaRequest::off_hook: return go_off_hook();
    case DaaRequest::start_pulse_dial: return DAA_start_pulse_dial();
    case DaaRequest::pulse_digit: return DAA_dial_digit(event.get<char>());
    case DaaRequest::end_pulse_dial: return after(row().post_dial_ms, DAA_offhook);
    case DaaRequest::flash: return DAA_flash();
    }
}

void sys_change_hook_state(bool off_hook) {
    sys_post_priority(off_hook ? DaaRequest::off_hook : DaaRequest::on_hook);
    ModemLed(off_hook, led::off_hook);
}

bool sys_get_hook_state() { return selected_daa_row() && relays_match(row().off_hook); }
TxLevelOffsets sys_get_daa_tx_level_offset() { return row().level_offsets; }
u16 sys_get_flash_time_ms() { return row().flash_ms; }

}  // namespace k41::controller
