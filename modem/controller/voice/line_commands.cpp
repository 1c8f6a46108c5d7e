// The voice commands that every class knows.
#include "modem/common/bytes.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/line/caller_id.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/line/ring_detector.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/voice/commands.h"
#include "modem/controller/voice/settings.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

u8 vrid_format = 0;
u16 CidConfigOverride = 0;

template <auto& setting>
void show_three_digits() {
    output_response(text_of(d_to_a(setting)));
}

void plus_VIP_e() {
    voice_parameters = {};
    if (in_voice_mode()) on_line_command = false;
}

void plus_VCID_e(const AtParameter& form) {
    if (!assign(voice_caller_id, form.number, between<0, raw(CallerIdReport::raw)>)) return;
    if (voice_caller_id == CallerIdReport::off) finish_caller_id_reception();
    send_caller_id_triggers();
}

// The high byte says that the low one is to replace the country's caller-ID options. This platform keeps no store
// for the override, so it lasts until the module is loaded again.
void plus_VCO_e(const AtParameter& options) {
    CidConfigOverride = options.number;
    WriteCidConfigOverride();
    if (high_byte(CidConfigOverride) == 0) return;
    wwh.flags.caller_id = low_byte(CidConfigOverride);
    send_caller_id_triggers();
}

void plus_VCO_q() {
    output_info(text_of("Current CID_configuration:  ", hex(wwh.flags.caller_id, 4)), InfoForm::framed);
    output_info(text_of("Override CID_configuration: ", hex(CidConfigOverride, 4)), InfoForm::line);
}

void plus_VRID_e(const AtParameter& form) {
    if (assign(vrid_format, form.number, between<0, 1>))
        format_CID_msg(vrid_format ? CallerIdReport::raw : CallerIdReport::formatted, true);
}

void plus_VDR_e(const AtParameter& parameter) {
    DistinctiveRing wanted;
    if (set_list(parameter, OnRefusal::store_nothing,
                 {{wanted.enabled, between<0, 1>}, {wanted.report_delay_100ms, any_value}}))
        sys_set_dist_ring(wanted.enabled, wanted.report_delay_100ms);
}

void plus_VDR_q() { output_response(comma_list(distinctive_ring().enabled, distinctive_ring().report_delay_100ms)); }

using enum AtParamType;

// clang-format off
constexpr auto voice_acu_commands = extended_commands({
    {"+VIP",    plus_VIP_e},
    {"+VNH=?",  show_bare<"0-2">},
    {"+VNH=",   set_value<acu_cntrld_hangup, 2>, byte},
    {"+VNH?",   show_three_digits<acu_cntrld_hangup>},
    {"+VCID=?", show_bare<"0,1,2">},
    {"+VCID=",  plus_VCID_e, byte},
    {"+VCID?",  show_three_digits<voice_caller_id>},
    {"+VCO=?",  show_bare<"(0000-FFFF)">},
    {"+VCO=",   plus_VCO_e, hex_word},
    {"+VCO?",   plus_VCO_q},
    {"+VRID=?", show_bare<"0,1">},
    {"+VRID=",  plus_VRID_e, byte},
    {"+VRID?",  show_three_digits<vrid_format>},
    {"+VDR=?",  show_bare<"(0,1), (0-255)">},
    {"+VDR=",   plus_VDR_e, byte_list},
    {"+VDR?",   plus_VDR_q},
    {"+FLO=?",  show_bare<"(0-2)">},
    {"+FLO=",   set_value<fax_flow_control, 2>, byte},
    {"+FLO?",   [] { output_response(text_of(fax_flow_control)); }},
});
// clang-format on

}  // namespace

void set_voice_acu_at_cmds(bool installed) { at_parser_install(voice_acu_commands, installed); }

}  // namespace k41::controller
