// The commands of class 8 (V.253). Their answers are bare values, without the command's name.
#include "modem/controller/voice/commands.h"

#include <algorithm>

#include "modem/controller/at/events.h"
#include "modem/controller/at/port.h"
#include "modem/controller/commands/basic.h"
#include "modem/controller/commands/data_options.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/datapath/ports/dte_port.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/voice/controller.h"
#include "modem/controller/voice/events.h"
#include "modem/controller/voice/requests.h"
#include "modem/controller/voice/settings.h"
#include "modem/controller/voice/state.h"
#include "modem/controller/voice/stream.h"

namespace k41::controller {
namespace {

using P = VoiceParameters;

u8 vdx_value = 0;

template <auto... members>
void show() {
    output_response(comma_list(voice_parameters.*members...));
}

template <auto member, u32 lowest = 0>
void set(const AtParameter& parameter) {
    assign(voice_parameters.*member, parameter.number, between<lowest, 255>);
}

// An answer of several lines has an empty one at its end.
void show_lines(const auto& rows, auto line_of) {
    if (sr14::verbose) output_send_cr_lf();
    for (const auto& row : rows) output_info(line_of(row), InfoForm::line);
    output_send_cr_lf();
}

// ---- Playing and recording.

void begin_stream(void (*start)()) {
    send_ok = false;
    output_response("CONNECT");
    acu_wait_dte_tx_empty();
    start();
    build_event(AcuEventType::connect, ConnectKind::voice);
}

void plus_VRX_exec() {
    if (at_require(vce.activity == VoiceActivity::command)) begin_stream(start_recording);
}

void plus_VTX_exec() {
    if (vce.hands_free == HandsFree::telephone_emulation) vce.hands_free = HandsFree::none;
    if (vce.hands_free == HandsFree::speakerphone) {
        dp_return_to_idle();
        mt_exit_spkrphn();
        dp_set_hardware_state(AudioState::voice_line);
        vce.path = VoicePath::line;
    } else if (!at_require(vce.activity == VoiceActivity::command)) {
        return;
    }
    begin_stream(start_playing);
}

// ---- The format.

bool set_format_field(const AtListItem& item) {
    enum Position { method = 1, rate, silence_compression, silence_expansion };
    const auto* found_method = std::ranges::find(vce_comp_method, item.value, &VoiceCompressionMethod::id);
    const auto* found_rate = std::ranges::find(voice_sampling_rates, item.value);
    switch (item.position) {
    case method:
        if (found_method == std::end(vce_comp_method)) return false;
        voice_format.method = found_method;
        return true;
    case rate:
        if (found_rate == std::end(voice_sampling_rates)) return false;
        voice_format.rate = static_cast<VoiceRate>(found_rate - voice_sampling_rates);
        return true;
    case silence_compression:
    case silence_expansion: return item.value == 0;
    default: return true;
    }
}

void plus_VSM_exec(const AtParameter& parameter) { at_require(std::ranges::all_of(parameter.list, set_format_field)); }

void plus_VSM_reqs() {
    output_response(comma_list(voice_format.method->id, voice_sampling_rates[raw(voice_format.rate)], 0, 0));
}

void plus_VSM_query() {
    Text rates;
    for (u16 rate : voice_sampling_rates) rates << (rates.empty() ? "" : ",") << rate;
    show_lines(vce_comp_method, [&](const VoiceCompressionMethod& method) {
        return text_of(method.id, ",\"", method.name, "\",", method.bits_per_sample, ",0,(", rates, "),(0),(0)");
    });
}

void plus_VSD_exec(const AtParameter& parameter) {
    const Accepts sensitivity = [](u32 value) {
        return value == 0 || between<lowest_voice_gain, highest_voice_gain>(value);
    };
    P& settings = voice_parameters;
    set_list(parameter, OnRefusal::keep_earlier,
             {{settings.silence_sensitivity, sensitivity}, {settings.silence_interval, any_value}});
    if (settings.silence_sensitivity == 0) settings.silence_sensitivity = nominal_voice_gain;
}

// The port's marks cannot be moved.
void plus_VBT_exec(const AtParameter& parameter) {
    u16 mark = 0;
    set_list(parameter, OnRefusal::store_nothing,
             {{mark, one_of<data_port_xon_mark>}, {mark, one_of<data_port_xoff_mark>}});
}

// ---- Events and paths.

Text default_masks(const auto& separator) {
    constexpr VoiceEventMasks masks;
    return text_of(hex(masks.playing, 8), separator, hex(masks.recording, 8), separator, hex(masks.idle, 8));
}

void plus_VEM_exec(const AtParameter& mask) { voice_format.events = {mask.number, mask.number, mask.number}; }
void plus_VEM_reqs() { output_response(text_of(hex(voice_event_rept(), 8))); }
void plus_VEM_query() { output_response(text_of("\"C\"\r\n", default_masks("\r\n"))); }

void plus_VLS_exec(const AtParameter& selection) { at_require(select_voice_path(selection.number)); }
void plus_VLS_reqs() { output_response(text_of(vce.selection)); }

void plus_VLS_query() {
    show_lines(voice_selections(), [](const VoiceSelection& selection) {
        return text_of(selection.value, ",\"", selection.devices, "\",", default_masks(','));
    });
}

// ---- Gains and the speakerphone.

template <auto member>
void set_nearest_gain(const AtParameter& gain) {
    voice_parameters.*member = std::clamp<u32>(gain.number, lowest_voice_gain, highest_voice_gain);
}

template <auto member, void (*send)()>
void set_hands_free_gain(const AtParameter& parameter) {
    constexpr u32 low_medium_high[] = {lowest_voice_gain, nominal_voice_gain, highest_voice_gain};
    const u32 gain = between<1, 3>(parameter.number) ? low_medium_high[parameter.number - 1] : parameter.number;
    if (assign(voice_parameters.*member, gain, between<lowest_voice_gain, highest_voice_gain>)) send();
}

void plus_VSP_exec(const AtParameter& on) {
    if (!at_require(on.number <= 1)) return;
    if (!on.number) {
        dp_vce_speakerphone(false);
        vce.activity = VoiceActivity::idle;
        vce.step = VoiceStep::start_idle;
    } else if (vce.hands_free == HandsFree::none) {
        vce.hands_free = HandsFree::speakerphone;
    }
}

void pnd_VSPS_exec(const AtParameter& speakerphone) {
    if (!at_require(speakerphone.number <= 1)) return;
    if (!speakerphone.number && vce.hands_free == HandsFree::speakerphone && vce.hands_free_running)
        dp_vce_speakerphone(false);
    vce.hands_free = speakerphone.number ? HandsFree::speakerphone : HandsFree::telephone_emulation;
}

void plus_VSP_reqs() { output_response(text_of(vce.hands_free == HandsFree::telephone_emulation)); }
void pnd_VSPS_reqs() { output_response(text_of(vce.hands_free != HandsFree::telephone_emulation)); }

// ---- The tables.

void as_in_class_0(const AtParameter& parameter) {
    for (AtTable table : {basic_commands(), data_mode_commands()})
        if (const auto row = std::ranges::find(table, parameter.name, &AtCommandEntry::name); row != table.end())
            return row->handler(parameter);
}

using enum AtParamType;

// clang-format off
constexpr auto voice_tia_commands = extended_commands({
    {"+VRX",    plus_VRX_exec, byte},
    {"+VTX",    plus_VTX_exec, byte},
    {"+VTS=?",  show_bare<"(200-3000),(200-3000),(5-500)">},
    {"+VTS=",   plus_VTS_exec, tone_list},
    {"+VGR=?",  show_bare<"121-131">},
    {"+VGR=",   set_nearest_gain<&P::receive_gain>, byte},
    {"+VGR?",   show<&P::receive_gain>},
    {"+VGT=?",  show_bare<"121-131">},
    {"+VGT=",   set_nearest_gain<&P::transmit_volume>, byte},
    {"+VGT?",   show<&P::transmit_volume>},
    {"+VIT=?",  show_bare<"0-255">},
    {"+VIT=",   set_value<vce_inactivity_time, 255>, byte},
    {"+VIT?",   [] { output_response(text_of(vce_inactivity_time)); }},
    {"+VLS=?",  plus_VLS_query},
    {"+VLS=",   plus_VLS_exec, byte},
    {"+VLS?",   plus_VLS_reqs},
    {"+VRA=?",  show_bare<"0-255">},
    {"+VRA=",   set<&P::ringback_gone_time>, byte},
    {"+VRA?",   show<&P::ringback_gone_time>},
    {"+VRN=?",  show_bare<"0-255">},
    {"+VRN=",   set<&P::ringback_never_time>, byte},
    {"+VRN?",   show<&P::ringback_never_time>},
    {"+VSD=?",  show_bare<"(121-131),(0-50)">},
    {"+VSD=",   plus_VSD_exec, byte_list},
    {"+VSD?",   show<&P::silence_sensitivity, &P::silence_interval>},
    {"+VSM=?",  plus_VSM_query},
    {"+VSM=",   plus_VSM_exec, word_list},
    {"+VSM?",   plus_VSM_reqs},
    {"+VTD=?",  show_bare<"5-255">},
    {"+VTD=",   set<&P::tone_duration, 5>, byte},
    {"+VTD?",   show<&P::tone_duration>},
    {"+VEM=?",  plus_VEM_query},
    {"+VEM=",   plus_VEM_exec, hex_dword},
    {"+VEM?",   plus_VEM_reqs},
    {"+VBT=?",  show_bare<"(256),(896)">},
    {"+VBT=",   plus_VBT_exec, word_list},
    {"+VBT?",   show_bare<"256,896">},
    {"+VSP=?",  show_bare<"0,1">},
    {"+VSP=",   plus_VSP_exec, byte},
    {"+VSP?",   plus_VSP_reqs},
    {"+VGS=?",  show_bare<"121-131">},
    {"+VGS=",   set_hands_free_gain<&P::speaker_gain, send_speaker_gain>, byte},
    {"+VGS?",   show<&P::speaker_gain>},
    {"+VGM=?",  show_bare<"121-131">},
    {"+VGM=",   set_hands_free_gain<&P::microphone_gain, send_microphone_gain>, byte},
    {"+VGM?",   show<&P::microphone_gain>},
    {"+VDX=?",  show_bare<"(1)">},
    {"+VDX=",   set_value<vdx_value, 1, 1>, byte},
    {"+VDX?",   [] { output_response(text_of(d_to_a(vdx_value))); }},
    {"#VSPS=?", show_bare<"0,1">},
    {"#VSPS=",  pnd_VSPS_exec, byte},
    {"#VSPS?",  pnd_VSPS_reqs},
});

constexpr AtCommandEntry kept_commands[] = {
    {"D",  as_in_class_0, text_with_semicolon}, {"E",   as_in_class_0, byte},         {"H",   as_in_class_0, byte},
    {"P",  as_in_class_0},                      {"T",   as_in_class_0},               {"S",   as_in_class_0, byte},
    {"=",  as_in_class_0, any_decimal},         {"?",   as_in_class_0},               {"V",   as_in_class_0, byte},
    {"W",  as_in_class_0, byte},                {"X",   as_in_class_0, byte},         {"Y",   as_in_class_0, byte},
    {"Z",  as_in_class_0, byte},                {"&C",  as_in_class_0, byte},         {"&D",  as_in_class_0, byte},
    {"&K", as_in_class_0, byte},                {"&P",  as_in_class_0, byte},         {"&S",  as_in_class_0, byte},
    {"&V", as_in_class_0, byte},                {"&Z",  as_in_class_0, rest_of_line}, {"\\Q", as_in_class_0, byte},
    {"-C", as_in_class_0, byte},                {"#UD", as_in_class_0, rest_of_line},
};
// clang-format on

}  // namespace

void set_voice_tia_at_cmds(bool installed) {
    at_parser_install(kept_commands, installed);
    at_parser_install(voice_tia_commands, installed);
}

}  // namespace k41::controller
