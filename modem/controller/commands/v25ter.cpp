// Error control, compression, reports, the terminal interface and the country. Each command has up to three rows:
// its range, its setting and its query.
#include "modem/controller/commands/v25ter.h"

#include "modem/common/duration.h"
#include "modem/controller/commands/country.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/commands/information.h"
#include "modem/controller/commands/modulation.h"
#include "modem/controller/datapath/compression/v44_parameters.h"
#include "modem/controller/datapath/coordinator.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/v8.h"
#include "modem/controller/task/v8bis.h"

namespace k41::controller {
namespace {

using enum OnRefusal;

// +EB numbers the break types in the other direction. The table is its own inverse.
constexpr u8 eb_reporting_table[] = {0, 3, 2, 1};

void plus_EB_e(const AtParameter& parameter) {
    u8 selection = eb_reporting_table[raw(break_type) % 4];
    if (!set_list(parameter, store_nothing,
                  {{selection, between<0, 3>}, {break_signal_timed, between<0, 1>}, {break_length, between<0, 254>}}))
        return;
    break_type = static_cast<BreakType>(eb_reporting_table[selection]);
    reconfigure = true;
    system_reconfigure();
}

void plus_EB_q(const AtParameter& query) {
    report(query, d_to_a(eb_reporting_table[raw(break_type) % 4]), d_to_a(break_signal_timed), d_to_a(break_length));
}

void plus_ETBM_e(const AtParameter& parameter) {
    u8 seconds = etbm_data_timer / ticks(1_s);
    set_list(parameter, keep_earlier,
             {{etbm_pending_tx_data, between<0, 2>}, {etbm_pending_rx_data, between<0, 2>}, {seconds, between<0, 30>}});
    etbm_data_timer = ticks(seconds * 1_s);
}

void plus_ETBM_q(const AtParameter& query) {
    report(query, d_to_a(etbm_pending_tx_data), d_to_a(etbm_pending_rx_data), d_to_a(etbm_data_timer / ticks(1_s)));
}

void plus_ES_e(const AtParameter& parameter) {
    set_list(parameter, store_nothing,
             {{v25t_orig_rqst, one_of<1, 2, 3, 4, 6>},
              {v25t_orig_fbk, one_of<0, 2, 3, 4>},
              {v25t_ans_fbk, one_of<1, 2, 4, 5, 6, 8>}});
}

void plus_ES_q(const AtParameter& query) {
    report(query, d_to_a(v25t_orig_rqst), d_to_a(v25t_orig_fbk), d_to_a(v25t_ans_fbk));
}

void plus_DS_e(const AtParameter& parameter) {
    set_list(parameter, store_nothing,
             {{compression, between<0, 3>},
              {compression_negot, between<0, 1>},
              {compression_dict_size, between<512, 2048>},
              {compression_string_len, between<6, 250>}});
    pound_ud.dictionary_size = compression_dict_size;
}

void plus_DS_q(const AtParameter& query) {
    report(query, d_to_a(compression), d_to_a(compression_negot), compression_dict_size,
           d_to_a(compression_string_len));
}

void plus_DS44_e(const AtParameter& parameter) {
    V44ParameterSet& v44 = v44DefaultParams;
    set_list(parameter, store_nothing,
             {{v44.P0, IsDataCompressionRequestP0Valid},
              {v44CompressionNegotiation, IsCompressionNegotiationValid},
              {v44.capability_method, IsCapabilityMethodValid},
              {v44.P1T, IsTotalCodewordsP1TSupported},
              {v44.P1R, IsTotalCodewordsP1RSupported},
              {v44.P2T, IsMaxStringLengthValid},
              {v44.P2R, IsMaxStringLengthValid},
              {v44.P3T, IsMaxCharactersInHistoryP3TSupported},
              {v44.P3R, IsMaxCharactersInHistoryP3RSupported}});
}

void plus_DS44_q(const AtParameter& query) {
    const V44ParameterSet& v44 = v44DefaultParams;
    report(query, d_to_a(v44.P0), d_to_a(v44CompressionNegotiation), d_to_a(v44.capability_method), v44.P1T, v44.P1R,
           d_to_a(v44.P2T), d_to_a(v44.P2R), v44.P3T, v44.P3R);
}

void plus_IFC_e(const AtParameter& parameter) {
    FlowMethod dce_by_dte = flow_cntrl_dce_by_dte, dte_by_dce = flow_cntrl_dte_by_dce;
    if (set_list(parameter, store_nothing, {{dce_by_dte, between<0, 3>}, {dte_by_dce, between<0, 2>}}))
        set_flow_control(dce_by_dte, dte_by_dce);
}

void plus_IFC_q(const AtParameter& query) {
    report(query, d_to_a(flow_cntrl_dce_by_dte), d_to_a(flow_cntrl_dte_by_dce));
}

void plus_IPR_e(const AtParameter& rate) {
    if (!at_require(one_of<0, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200>(rate.number)))
        return;
    dont_autobaud = rate.number != 0;
    if (dont_autobaud) dte_baud = rate.number;
}

void plus_IPR_q() { output_opening(text_of("+IPR: ", dte_baud)); }

using enum AtParamType;

// clang-format off
constexpr auto v25t_commands = extended_commands({
    {"+DR=?",   show_text<"(0,1)">},
    {"+DR=",    set_value<plus_DR_reporting>, byte},
    {"+DR?",    show_value<plus_DR_reporting>},
    {"+ER=?",   show_text<"(0,1)">},
    {"+ER=",    set_value<plus_ER_reporting>, byte},
    {"+ER?",    show_value<plus_ER_reporting>},
    {"+MR=?",   show_text<"(0,1)">},
    {"+MR=",    set_value<plus_MR_reporting>, byte},
    {"+MR?",    show_value<plus_MR_reporting>},
    {"+ILRR=?", show_text<"(0,1)">},
    {"+ILRR=",  set_value<plus_ILRR_reporting>, byte},
    {"+ILRR?",  show_value<plus_ILRR_reporting>},

    {"+EB=?",   show_text<"(0-3),(0,1),(0-254)">},
    {"+EB=",    plus_EB_e, byte_list},
    {"+EB?",    plus_EB_q},
    {"+ES=?",   show_text<"(1-4,6),(0,2-4),(1,2,4-6,8)">},
    {"+ES=",    plus_ES_e, byte_list},
    {"+ES?",    plus_ES_q},
    {"+ESR=?",  show_text<"(0)">},
    {"+ESR=",   set_value<selective_retrans, 2>, byte},
    {"+ESR?",   show_value<selective_retrans>},
    {"+EFCS=?", show_text<"(0)">},
    {"+EFCS=",  set_value<acu_32bit_crc_enab, 0>, byte},
    {"+EFCS?",  show_value<acu_32bit_crc_enab>},
    {"+ETBM=?", show_text<"(0-2),(0-2),(0-30)">},
    {"+ETBM=",  plus_ETBM_e, byte_list},
    {"+ETBM?",  plus_ETBM_q},
    {"+DS=?",   show_text<"(0-3),(0,1),(512-2048),(6-250)">},
    {"+DS=",    plus_DS_e, word_list},
    {"+DS?",    plus_DS_q},
    {"+DS44=?", show_text<"(0-3),(0,1),(0),(256-65535),(256-65535),(32-255),(32-255),(512-65535),(512-65535)">},
    {"+DS44=",  plus_DS44_e, word_list},
    {"+DS44?",  plus_DS44_q},

    {"+IFC=?",  show_text<"(0-3),(0-2)">},
    {"+IFC=",   plus_IFC_e, byte_list},
    {"+IFC?",   plus_IFC_q},
    {"+IPR=?",  show_text<"(0,300,600,1200,2400,4800,9600,14400,19200,38400,57600,115200)">},
    {"+IPR=",   plus_IPR_e, dword},
    {"+IPR?",   plus_IPR_q},

    {"+MA=?",   plus_MA_eq},
    {"+MA=",    plus_MA_e, text_to_semicolon},
    {"+MA?",    plus_MA_q},
    {"+MS=?",   show_text<"(BELL103,BELL212,V21,V22,V22B,V23C,V32,V32B,V34,V90,V92),(0,1),"
                          "(0,75-33600),(0,75-33600),(0,75-56000),(0,75-56000)">},
    {"+MS=",    plus_MS_e, text_to_semicolon},
    {"+MS?",    plus_MS_q},
    {"+MSC=?",  show_text<"(0)">},
    {"+MSC=",   set_value<plus_MSC_v34_src, 0>, byte},
    {"+MSC?",   show_value<plus_MSC_v34_src>},

    {"+GCI=?",  plus_GCI_eq},
    {"+GCI=",   plus_GCI_e, hex_byte},
    {"+GCI?",   plus_GCI_q},
    {"+GCAP",   show_text<"+FCLASS,+MS,+ES,+DS">},
    {"+GSN",    show_text<" ">},
    {"+GMI?",   plus_GMI},
    {"+GMI",    plus_GMI},
    {"+GMM?",   plus_GMM},
    {"+GMM",    plus_GMM},
    {"+GMR?",   plus_GMR},
    {"+GMR",    plus_GMR},
});
// clang-format on

void default_link_settings() {
    v25t_orig_rqst = OriginateRequest::v42;
    v25t_orig_fbk = OriginateFallback::optional;
    v25t_ans_fbk = AnswerFallback::optional;
    selective_retrans = 1;
    acu_32bit_crc_enab = 0;
    etbm_pending_tx_data = etbm_pending_rx_data = PendingData::discard;
    etbm_data_timer = ticks(20_s);
    break_type = BreakType::in_sequence;
    break_signal_timed = bypass_break = false;
    break_length = ticks(300_ms);

    compression = compress_both;
    compression_negot = 0;
    pound_ud.dictionary_size = compression_dict_size = 2048;
    compression_string_len = 32;
    ResetV44DefaultParameters();
}

void default_v8_settings() {
    av8o = V8OriginateMode::automatic;
    av8a = V8AnswerMode::automatic;
    av8cf = v8_data_call;
    av8b = V8bisMode::off;
    v8bis_sig_en = V8bisListening::both;
    v8bis_msg_en = true;
    v8bis_supp_delay = v8_running = ato_received = false;
    V8bis_Status = {};
}

}  // namespace

void set_v25t_at_cmds(bool installed) { at_parser_install(v25t_commands, installed); }

void acu_v25t_defaults() {
    default_modulations();
    default_link_settings();
    default_v8_settings();
    set_flow_control(FlowMethod::hardware, FlowMethod::hardware);
    plus_MR_reporting = plus_ER_reporting = plus_DR_reporting = plus_ILRR_reporting = false;
    voice_caller_id = CallerIdReport::off;
}

void set_flow_control(FlowMethod dce_by_dte, FlowMethod dte_by_dce) {
    flow_cntrl_dce_by_dte = dce_by_dte;
    flow_cntrl_dte_by_dce = dte_by_dce;
    if (dce_by_dte == FlowMethod::xon_xoff) slX = 0;
    if (dce_by_dte == FlowMethod::xon_xoff_passed) slX = 1;
    pound_ud.tx_flow_control = raw(dte_by_dce);
    pound_ud.rx_flow_control = raw(dce_by_dte);
}

void at_W(const AtParameter& reports) {
    if (assign(atW, reports.number, between<0, 4>)) restore_reports();
}

void restore_reports() {
    plus_ILRR_reporting = one_of<1, 3>(atW);
    plus_MR_reporting = one_of<2, 3, 4>(atW);
    plus_DR_reporting = plus_ER_reporting = one_of<3, 4>(atW);
}

}  // namespace k41::controller
