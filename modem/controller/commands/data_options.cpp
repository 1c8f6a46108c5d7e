// Most of these only store a value, which the data path reads when the next link starts.
#include "modem/controller/commands/data_options.h"

#include "modem/controller/at/events.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/commands/call_control.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/commands/v25ter.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/task/call_setup.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

// For a setting that a running link takes up when the terminal returns to it.
template <auto& setting, u32 highest>
void set_link_value(const AtParameter& parameter) {
    if (assign(setting, parameter.number, between<0, highest>)) reconfigure = true;
}

void at_L(const AtParameter& volume) {
    if (assign(sr22::speaker_volume, volume.number, between<0, 3>)) set_volume(volume.number);
}

void at_M(const AtParameter& use) {
    if (!assign(sr22::speaker_use, use.number, between<0, 3>)) return;
    if (hook == Hook::off || sr22::speaker_use == SpeakerUse::never)
        set_speaker(sr22::speaker_use == SpeakerUse::always);
}

void at_X(const AtParameter& level) {
    constexpr u32 with_ringback = 7;
    if (!assign(valueX, level.number, RingBackDetEnable ? one_of<0, 1, 2, 3, 4, with_ringback> : between<0, 4>)) return;
    sr22::connect_details = valueX >= 1;
    sr22::wait_for_dial_tone = valueX == 2 || valueX >= 4;
    sr22::detect_busy = valueX >= 3;
    sr71::report_ringback = valueX == with_ringback;
}

// ---- Flow control: all of these are other ways to say +IFC.

void use_xon_xoff() {
    set_flow_control(slX ? FlowMethod::xon_xoff_passed : FlowMethod::xon_xoff, FlowMethod::xon_xoff);
}

void and_K(const AtParameter& method) {
    if (assign(andK, method.number, one_of<0, 3, 4>)) restore_flow_control();
}

void sl_Q(const AtParameter& method) {
    switch (method.number) {
    case 0: return set_flow_control(FlowMethod::none, FlowMethod::none);
    case 1: return use_xon_xoff();
    case 2: return set_flow_control(FlowMethod::hardware, FlowMethod::none);
    case 3: return set_flow_control(FlowMethod::hardware, FlowMethod::hardware);
    default: return at_error();
    }
}

void sl_X(const AtParameter& pass_through) {
    if (!assign(slX, pass_through.number, between<0, 1>)) return;
    if (flow_cntrl_dce_by_dte == (slX ? FlowMethod::xon_xoff : FlowMethod::xon_xoff_passed)) use_xon_xoff();
}

// ---- Error control: \N is another way to say +ES.

struct ErrorControlMode {
    OriginateRequest request;
    OriginateFallback fallback;
    AnswerFallback answer;
};

// clang-format off
constexpr ErrorControlMode error_control_modes[] = {
    {OriginateRequest::buffered,              OriginateFallback::optional,        AnswerFallback::buffered},
    {OriginateRequest::direct,                OriginateFallback::optional_direct, AnswerFallback::direct},
    {OriginateRequest::mnp,                   OriginateFallback::mnp_required,    AnswerFallback::mnp_required},
    {OriginateRequest::v42,                   OriginateFallback::optional,        AnswerFallback::optional},
    {OriginateRequest::v42,                   OriginateFallback::required,        AnswerFallback::required},
    {OriginateRequest::v42_without_detection, OriginateFallback::lapm_required,   AnswerFallback::lapm_required},
    {OriginateRequest::v80,                   OriginateFallback::optional,        AnswerFallback::v80},
};
// clang-format on

void sl_N(const AtParameter& number) {
    // Direct mode needs a real UART.
    if (!at_require(!on_line_command) || !assign(slN, number.number, one_of<0, 2, 3, 4, 5, 6>)) return;
    const ErrorControlMode& mode = error_control_modes[slN];
    v25t_orig_rqst = mode.request;
    v25t_ans_fbk = mode.answer;
    if (mode.request == OriginateRequest::v80) return V80_conf_inband_detc();
    v25t_orig_fbk = mode.fallback;
    if (mode.fallback == OriginateFallback::required && !hyJ) v25t_orig_rqst = OriginateRequest::v42_without_detection;
}

void quote_N(const AtParameter& codewords) {
    if (assign(compression_dict_size, codewords.number, between<512, 2048>))
        pound_ud.dictionary_size = codewords.number;
}

// ---- Breaks.

void sl_B(const AtParameter& tenths) {
    constexpr u8 default_length = 30;
    if (!at_require(tenths.number <= 9)) return;
    if (!on_line_command) {
        build_event(AcuEventType::idle);
        return post_result(AcuResultCode::no_carrier);
    }
    if (tenths.number != 0) break_length = 10 * tenths.number;
    if (break_length == 0) break_length = default_length;
    break_signal_timed = true;
    system_send_break(break_length);
}

void sl_K(const AtParameter& handling) {
    constexpr BreakType types[] = {BreakType::destructive, BreakType::expedited, BreakType::in_sequence};
    if (!at_require(handling.number < 2 * std::size(types))) return;
    break_type = types[handling.number / 2];
    bypass_break = handling.number % 2 == 0;
    reconfigure = true;
    system_reconfigure();
}

// ---- The modulation's options, which S31 mirrors.

template <auto& setting, auto& mirror, u32 highest = 1>
void set_mirrored(const AtParameter& parameter) {
    if (assign(setting, parameter.number, between<0, highest>)) mirror = parameter.number != 0;
}

void per_G(const AtParameter& renegotiate) {
    set_mirrored<perG, sr31::renegotiate>(renegotiate);
    autofallback = perG && modulation_mode_negotiated >= Modulation::v32bis;
}

void hy_C(const AtParameter& tone) {
    if (fax_class != FaxClass::voice) set_mirrored<calling_tone, sr31::calling_tone, 2>(tone);
}

template <LoopTest test, LoopRole role>
void analog_loop() {
    acu_start_ALB_test(test, role);
}

using enum AtParamType;

// clang-format off
constexpr AtCommandEntry data_commands[] = {
    {"L",    outside_voice<at_L>,                           byte},
    {"M",    outside_voice<at_M>,                           byte},
    {"O",    at_O,                                          byte},
    {"Q",    outside_voice<set_value<sr14::quiet>>,         byte},
    {"W",    at_W,                                          byte},
    {"X",    at_X,                                          byte},
    {"Y",    set_value<sr21::long_space>,                   byte},
    {"C",    accept_only<1>,                                byte},
    {"&G",   set_value<sr23::guard_tone, 2>,                byte},
    {"&K",   and_K,                                         byte},
    {"&L",   set_value<sr27::leased_line>,                  byte},
    {"&T1A", analog_loop<LoopTest::analog, LoopRole::answering>},
    {"&T1O", analog_loop<LoopTest::analog, LoopRole::originating>},
    {"&T8A", analog_loop<LoopTest::analog_self_test, LoopRole::answering>},
    {"&T8O", analog_loop<LoopTest::analog_self_test, LoopRole::originating>},
    {"&T",   and_T,                                         byte},
    {"&U",   set_mirrored<trellis, sr31::trellis>,          byte},
    {"\\A",  set_link_value<slA, 4>,                        byte},
    {"\\B",  sl_B,                                          byte},
    {"\\C",  set_value<slC, 2>,                             byte},
    {"\\G",  set_link_value<slG, 1>,                        byte},
    {"\\I",  accept_only<0>,                                byte},
    {"\\J",  set_value<bps_adjust>,                         byte},
    {"\\K",  sl_K,                                          byte},
    {"\\L",  set_value<slL, 0>,                             byte},
    {"\\N",  sl_N,                                          byte},
    {"\\Q",  sl_Q,                                          byte},
    {"\\T",  [](const AtParameter& minutes) {
                 reconfigure |= assign(s[sreg::inactivity], minutes.number, between<0, 90>); }, byte},
    {"\\V",  set_value<sr95::protocol_in_connect>,          byte},
    {"\\X",  sl_X,                                          byte},
    {"%A",   set_value<perA, 127>,                          byte},
    {"%C",   set_value<perC>,                               byte},
    {"%E",   set_mirrored<retrain_enabled, sr31::retrain>,  byte},
    {"%G",   per_G,                                         byte},
    {"-B",   at_error},  // forcing the rate down or up needs MNP10
    {"-U",   at_error},
    {"-C",   hy_C,                                          byte},
    {"-J",   set_value<hyJ>,                                byte},
    {"-Q",   set_value<hyQ, 2>,                             byte},
    {"\"H",  set_value<compression, 3>,                     byte},
    {"\"N",  quote_N,                                       word},
    {"\"O",  set_value<compression_string_len, 250, 6>,     byte},
    {")M",   set_value<prnM>,                               byte},
};
// clang-format on

}  // namespace

AtTable data_mode_commands() { return data_commands; }

void set_acu_data_cmds(bool installed) { at_parser_install(data_commands, installed); }

void restore_flow_control() {
    constexpr u8 none = 0, xon_xoff = 4;
    if (andK == xon_xoff) return use_xon_xoff();
    const FlowMethod method = andK == none ? FlowMethod::none : FlowMethod::hardware;
    set_flow_control(method, method);
}

}  // namespace k41::controller
