// Call waiting, modem-on-hold, PCM upstream and quick connect, as V.250 6.8 has the host control them.
#include "modem/controller/commands/v92.h"

#include "modem/common/duration.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/line/kernel.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/overlay.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/relays.h"
#include "modem/services/persistence.h"
#include "modem/services/runtime.h"

namespace k41::controller {
namespace {

constexpr u8 ignore_call_waiting = 2;  // +PCW

u8 V92_saved_MOH_time = 0;                  // the timeout code last reported
bool V92_PMHF_Toggle_Sending_DTMF = false;  // the next flash is the one back to the first call
bool V92_CallWaiting_CallHold = false;      // the first flash was not for a waiting call

// These answers are framed in either form, and have no leading zeros.
void answer(std::string_view name, std::string_view value) {
    output_info(text_of(name, ": ", value), InfoForm::framed);
}

template <auto& setting>
void show_plain(const AtParameter& query) {
    answer(command_name(query), text_of(setting));
}

template <Literal range>
void show_range(const AtParameter& query) {
    answer(command_name(query), range.characters);
}

Text timeout_code_text(u8 code) { return text_of(code, code < 10 ? " " : ""); }

void wait_with_line_services(Duration time) {
    const u32 start = RTS_Get_Ticks();
    while (RTS_Get_Ticks() - start < time.milliseconds() && !QMTTaskEnding()) {
        sys_acu_bg_task();
        process_wait();
    }
}

void dial_after_flash(u8 digit) {
    constexpr u8 tone_ms = 100;
    wait_with_line_services(wwh.hook_flash.digit_delay * controller_tick);
    modem_config_dtmf_dial(tone_ms, tone_ms, tone_ms);
    ModemSetTxLevel(TxLevelKind::dtmf);  // nothing else has set it in a call that was answered
    modem_dial_digit(static_cast<char>(digit));
    wait_with_line_services(350_ms);
}

void plus_PMHR() {
    const bool far_end_can_hold = V92_Peer || V92_Allow_MOH_in_V34;
    if (!at_require(!V92_MOH_enable && modem_status != PumpStatus::idle && far_end_can_hold && AnyV92FeatureEnabled()))
        return;
    V92_PMHF_Toggle_Sending_DTMF = false;
    send_ok = false;
    MOHState == HoldState::idle ? MOHRequest() : report_plus_PMHR_status(V92_saved_MOH_time);
}

// Once an alert has been acknowledged, the waiting caller's identity is on its way: the end of its reception reports
// the call anyway, and to report at once would leave the line port in its caller-ID mode.
bool receiving_caller_id() {
    using enum CallWaitingState;
    return CWCIDState == acknowledge || CWCIDState == await_data || CWCIDState == receive;
}

// The waiting call is reported now, and the data call then dropped or taken back to data as +PCW says.
void plus_PMHCW() {
    if (!at_require(modem_status != PumpStatus::idle && V92_call_waiting != ignore_call_waiting)) return;
    if (!receiving_caller_id()) CWCIDState = CallWaitingState::report;
}

void plus_PMHF() {
    if (!AnyV92FeatureEnabled() || !at_require(hook == Hook::off)) return;
    if (!V92_PMHF_Toggle_Sending_DTMF) V92_CallWaiting_CallHold = CWCID_detected == 0;
    hookflash();
    V92_PMHF_Toggle_Sending_DTMF = !V92_PMHF_Toggle_Sending_DTMF;
    if (modem_status == PumpStatus::retraining && MOHState == HoldState::idle) mt_retrain();
}

void plus_PIG_e(const AtParameter& disabled) {
    if (at_require(modem_status == PumpStatus::idle)) set_value<V92_PCM_upstream>(disabled);
}

void plus_PHSW_e(const AtParameter& on_hook) {
    if (at_require(AnyV92FeatureEnabled()) && on_hook.number <= 1) set_hook_relay(on_hook.number == 0);
}

void show_quick_connect_image() {
    output_info("FRDSPImage", InfoForm::framed);
    PutString("----------\r\n\r\n");
    for (u8 octet : FRDSPImage()) output_info(text_of(h_to_a(octet), ' '), InfoForm::bare);
}

// A test that does not exist is an error, not a test that did nothing.
void plus_PTEST_e(const AtParameter& test) {
    constexpr u32 show_image = 2, clear_image = 5, clear_blacklist = 200;
    if (!at_require(test.number == show_image || test.number == clear_image || test.number == clear_blacklist)) return;
    if (test.number == show_image) show_quick_connect_image();
    if (test.number == clear_blacklist) clear_blacklisting();
    if (test.number != clear_image) return;
    output_info("FRDSPImage cleared", InfoForm::line);
    clear_flash();
}

using enum AtParamType;

// clang-format off
constexpr auto v92_commands = extended_commands({
    {"+PCW=?",    show_range<"(0,1,2)">},
    {"+PCW=",     set_value<V92_call_waiting, 2>, byte},
    {"+PCW?",     show_plain<V92_call_waiting>},
    {"+PMH=?",    show_range<"(0,1)">},
    {"+PMH=",     set_value<V92_MOH_enable>, byte},
    {"+PMH?",     show_plain<V92_MOH_enable>},
    {"+PMHT=?",   show_range<"(0,1,2,3,4,5,6,7,8,9,10,11,12,13)">},
    {"+PMHT=",    set_value<V92_MOH_timeout, 13>, byte},
    {"+PMHT?",    [] { answer("+PMHT", timeout_code_text(V92_MOH_timeout)); }},
    {"+PMHR",     plus_PMHR},
    {"+PMHCW",    plus_PMHCW},
    {"+PMHF",     plus_PMHF},
    {"+PHSW=",    plus_PHSW_e, byte},
    {"+PIG=?",    show_range<"(0,1)">},
    {"+PIG=",     plus_PIG_e, byte},
    {"+PIG?",     show_plain<V92_PCM_upstream>},
    {"+PQC=?",    show_range<"(0,1,2,3)">},
    {"+PQC=",     set_value<V92_quick_connect, 3>, byte},
    {"+PQC?",     show_plain<V92_quick_connect>},
    {"+PSS=?",    show_range<"(0,1,2)">},
    {"+PSS=",     set_value<V92_short_sequence, 2>, byte},
    {"+PSS?",     show_plain<V92_short_sequence>},
    {"+PTEST=",   plus_PTEST_e, byte},
    {"+V34MOH=?", show_range<"(0 = don't allow MOH in V34, 1 = allow MOH in V34)">},
    {"+V34MOH=",  set_value<V92_Allow_MOH_in_V34>, byte},
    {"+V34MOH?",  show_plain<V92_Allow_MOH_in_V34>},
});
// clang-format on

}  // namespace

void set_v92_at_cmds() { at_parser_install(v92_commands); }

void init_v92_at_cmds() {
    constexpr u8 pcm_upstream_by_default = 0x02;
    V92_PCM_upstream = !(v92rptopt & pcm_upstream_by_default);
    V92_quick_connect = 3;
    V92_short_sequence = V92_Allow_MOH_in_V34 = V92_saved_MOH_time = 0;
    V92_Peer = V92_PMHF_Toggle_Sending_DTMF = V92_CallWaiting_CallHold = false;
    CWCID_detected = 0;  // a restart forgets a waiting call announced before it
}

void report_plus_PMHR_status(u8 timeout_code) {
    V92_saved_MOH_time = timeout_code;
    if (dte_mode != DteMode::acu) return;
    answer("+PMHR", timeout_code_text(timeout_code));
    post_result(AcuResultCode::ok);
}

void hookflash() {
    sys_post(DaaRequest::flash);
    wait_with_line_services(sys_get_flash_time_ms() * 1_ms + 200_ms);

    const HookFlashRules& rules = wwh.hook_flash;
    if (rules.digit_delay == 0 || !(is_dtmf_character(rules.first_digit) || is_dtmf_character(rules.second_digit)))
        return;
    if (!V92_CallWaiting_CallHold) return dial_after_flash(rules.first_digit);
    if (V92_PMHF_Toggle_Sending_DTMF) dial_after_flash(rules.second_digit);
}

}  // namespace k41::controller
