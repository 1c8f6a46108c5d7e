// Settings for V.80 synchronous access and for V.8 and V.8bis, and the lines that tell the host how start-up goes.
#include "modem/controller/commands/v80.h"

#include "modem/common/duration.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/line/country_record.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/task/v8bis.h"
#include "modem/controller/transport/dsp_memory.h"
#include "modem/controller/transport/pump_commands.h"

namespace k41::controller {
namespace {

using enum OnRefusal;

void plus_ESA_e(const AtParameter& parameter) {
    V80Settings& v80 = v80_settings;
    const bool accepted = set_list(parameter, keep_earlier,
                                   {{v80.trans_idle, one_of<0>},
                                    {v80.framed_idle, between<0, 1>},
                                    {v80.framed_un_ov, between<0, 1>},
                                    {v80.hd_auto, no_value},
                                    {v80.crc_type, one_of<0>},
                                    {v80.nrzi_en, one_of<0>},
                                    {v80.syn1, any_value},
                                    {v80.syn2, any_value}});
    if (accepted) V80_configure(v80);
}

void plus_ESA_q(const AtParameter& query) {
    const V80Settings& v80 = v80_settings;
    report(query, d_to_a(v80.trans_idle), d_to_a(v80.framed_idle), d_to_a(v80.framed_un_ov), "", d_to_a(v80.crc_type),
           d_to_a(v80.nrzi_en), d_to_a(v80.syn1), "");
}

void plus_ITF_e(const AtParameter& parameter) {
    u16 report_period = 0;
    const bool accepted = set_list(parameter, keep_earlier,
                                   {{itf_xoff_val, between<DteInfo::xoff_min, DteInfo::xoff_max>},
                                    {itf_xon_val, between<DteInfo::xon_min, DteInfo::xon_max>},
                                    {report_period, one_of<0>}});
    if (accepted && at_require(itf_xon_val < itf_xoff_val)) dte_conf_ITF_flow(itf_xoff_val, itf_xon_val);
}

void plus_ITF_q(const AtParameter& query) { report(query, itf_xoff_val, itf_xon_val, "000"); }

void plus_ITF_eq(const AtParameter& query) {
    report(query, text_of('(', DteInfo::xoff_min, '-', DteInfo::xoff_max, ')'),
           text_of('(', DteInfo::xon_min, '-', DteInfo::xon_max, ')'), "(000)");
}

// Has the first call-progress channel listen for V.8's call indicator.
void InitiateToneATapsCI() {
    constexpr u16 answer_tone_control = 0x00DF;
    constexpr CallProgressToneParams V8_CI_Taps{
        {{{16384, -1028, 16384, -14511, 25741}, {16384, -32011, 16384, -13944, 20595}}}, 15, 32752, 768, 12288, 8192};
    WriteDspMem(DspMem::answer_tone_control, {answer_tone_control});
    write_tone_filter(0, V8_CI_Taps);
    WriteDspMem({tone_levels_address[0]}, {wwh.tones.rows[0].levels[0]});
}

// The answer mode and the call function act on other settings, so they are read into places of their own: what a
// refused element or one after it would have said changes nothing.
void plus_A8E_e(const AtParameter& parameter) {
    constexpr u8 not_read = 0xFF;
    u8 answer_mode = not_read, call_function = 0;
    const bool accepted = set_list(parameter, keep_earlier,
                                   {{av8o, one_of<0, 1, 6>},
                                    {answer_mode, one_of<0, 1, 5>},
                                    {call_function, one_of<v8_voice_first_call, v8_data_call>},
                                    {av8b, between<0, 2>}});
    if (answer_mode != not_read) {
        av8a = static_cast<V8AnswerMode>(answer_mode);
        if (av8a != V8AnswerMode::indicated) av8cf = v8_data_call;
    }
    if (call_function != 0) av8cf = call_function;
    if (call_function == v8_voice_first_call) {
        calling_tone = CallingTone::v8_call_indicator;
        v8_voice_call_first_init();
        InitiateToneATapsCI();
    }
    if (accepted && av8b == V8bisMode::host_controlled) modem_init_v8bis();
}

void plus_A8E_q(const AtParameter& query) {
    report(query, d_to_a(av8o), d_to_a(av8a), h_to_a(av8cf), d_to_a(av8b), "", "");
}

// Pairs of hexadecimal digits, up to the first character that is not one.
V8bisMessage message_from(std::string_view field) {
    V8bisMessage message;
    for (; field.size() >= 2 && message.length < message.octets.size(); field.remove_prefix(2)) {
        const auto high = digit_value(field[0], 16), low = digit_value(field[1], 16);
        if (!high || !low) break;
        message.octets[message.length++] = *high << 4 | *low;
    }
    return message;
}

void plus_A8T_e(const AtParameter& parameter) {
    if (!at_require(av8b == V8bisMode::host_controlled && hook == Hook::off)) return;
    std::string_view fields = parameter.text;
    auto signal = V8bisSignal::none;
    auto listening = v8bis_sig_en;
    bool report_messages = v8bis_msg_en, delay = v8bis_supp_delay;

    bool accepted = take_value(fields, signal, between<0, raw(V8bisSignal::esr)>);
    const V8bisMessage first = message_from(take_field(fields)), second = message_from(take_field(fields));
    accepted = accepted && take_value(fields, listening, between<0, 2>) &&
               take_value(fields, report_messages, between<0, 1>) && take_value(fields, delay, between<0, 1>);
    v8bis_signal = accepted ? signal : V8bisSignal::none;
    v8bis_msg1 = accepted ? first : V8bisMessage{};
    v8bis_msg2 = accepted ? second : V8bisMessage{};
    if (!accepted) return;

    v8bis_sig_en = listening;
    v8bis_msg_en = report_messages;
    v8bis_supp_delay = delay;
    if (delay) fr_timer = ticks(1500_ms);
    V8bis_Status.transmit_pending = true;
}

void plus_A8T_q(const AtParameter& query) {
    report(query, "", "", "", d_to_a(v8bis_sig_en), d_to_a(v8bis_msg_en), d_to_a(v8bis_supp_delay));
}

using enum AtParamType;

// clang-format off
constexpr auto v80_commands = extended_commands({
    {"+ESA=?", show_text<"(0),(0-1),(0-1),,(0),(0),(0-255),">},
    {"+ESA=",  plus_ESA_e, byte_list},
    {"+ESA?",  plus_ESA_q},
    {"+ITF=?", plus_ITF_eq},
    {"+ITF=",  plus_ITF_e, word_list},
    {"+ITF?",  plus_ITF_q},
    {"+A8E=?", show_text<"(0,1,6),(0,1,5),(1),(0,1,2),,">},
    {"+A8E=",  plus_A8E_e, hex_byte_list},
    {"+A8E?",  plus_A8E_q},
    {"+A8M=",  [] {}, text_to_semicolon},
    {"+A8T=?", show_text<"(0-10),16,16,(0-2),(0,1),(0,1)">},
    {"+A8T=",  plus_A8T_e, text_to_semicolon},
    {"+A8T?",  plus_A8T_q},
});
// clang-format on

void end_call_indicator_watch() {
    if (av8a == V8AnswerMode::indicated) init_call_progress(CallProgressMode::off);
}

void indicate(bool wanted, const auto&... pieces) {
    if (wanted && sr14::verbose) output_info(text_of(pieces...), InfoForm::framed);
}

bool host_follows_v8() {
    return sr14::originating ? av8o == V8OriginateMode::indicated : av8a == V8AnswerMode::indicated;
}

}  // namespace

void set_v80_at_cmds(bool installed) { at_parser_install(v80_commands, installed); }

void acu_v80_init() {
    end_call_indicator_watch();
    v80_settings = {};
    itf_xoff_val = 320;
    itf_xon_val = 192;
    dte_conf_ITF_flow(itf_xoff_val, itf_xon_val);
    if (RunningV80Mode()) V80_configure(v80_settings);
}

void acu_v80_hangup() {
    end_call_indicator_watch();
    hangup_connection(AcuResultCode::no_carrier);
    line_isr_mode = LineIsrMode::async_mnp;
}

void acu_v8_indicate(V8Indication kind, u8 value) {
    switch (kind) {
    case V8Indication::call_indicator: return indicate(av8a == V8AnswerMode::indicated, "+A8I: ", h_to_a(value));
    case V8Indication::calling_tone: return indicate(av8a == V8AnswerMode::indicated, "+A8C: ", d_to_a(value));
    case V8Indication::answer_tone: return indicate(av8o == V8OriginateMode::indicated, "+A8A: ", h_to_a(value));
    case V8Indication::menu: return acu_v8_indicate(kind, {&value, 1});
    case V8Indication::completed: V8Used = true; return indicate(host_follows_v8(), "+A8J: ", d_to_a(value));
    case V8Indication::v8bis_signal: return indicate(true, "+A8R: ", value);
    case V8Indication::v8bis_message:
        return indicate(true, "+A8R: 0,", HexOctets{v8bis_rx_msg1.bytes()},
                        value == 2 ? text_of(',', HexOctets{v8bis_rx_msg2.bytes()}) : Text());
    }
}

void acu_v8_indicate(V8Indication, std::span<const u8> octets) {
    indicate(host_follows_v8(), "+A8M: ", HexOctets{{octets.begin(), std::ranges::find(octets, 0)}});
}

}  // namespace k41::controller
