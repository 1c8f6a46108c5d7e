// The commands that every mode has: terminal options, S-registers and profiles, and the rows of the call commands.
#include "modem/controller/commands/basic.h"

#include "modem/controller/at/acu.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/commands/call_control.h"
#include "modem/controller/commands/debug.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/commands/information.h"
#include "modem/controller/commands/v25ter.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/task/hold.h"
#include "modem/controller/transport/indicators.h"

namespace k41::controller {
namespace {

void at_V(const AtParameter& verbose) {
    if (fax_class != FaxClass::voice) set_value<sr14::verbose>(verbose);
}

void at_equals(const AtParameter& value) {
    constexpr auto is_bit_mapped =
        one_of<sreg::command_options, sreg::test_status, sreg::v24_options, sreg::speaker_and_results,
               sreg::dte_options, sreg::line_options, sreg::power_options>;
    if (!at_require(!value.too_large || !is_bit_mapped(current_register))) return;
    if (!at_require(current_register != sreg::inactivity || value.number <= 255)) return;
    write_s_register(current_register, value.too_large ? 255 : value.number);
}

void at_question() {
    output_response(text_of(d_to_a(s_register_accessible(current_register) ? s[current_register] : 0)));
}

void and_C(const AtParameter& follows_carrier) {
    set_value<RLSD_reflects_CD_temp>(follows_carrier);
    if (!on_line_command) sr21::dcd_follows_carrier = RLSD_reflects_CD_temp;
}

void and_D(const AtParameter& mode) {
    if (at_require(mode.number != raw(DtrMode::command_mode) || !voice_set_installed()))
        set_value<sr21::dtr_mode, 3>(mode);
}

void and_S(const AtParameter& follows_handshake) {
    if (fax_class != FaxClass::voice) set_value<sr21::dsr_follows_handshake>(follows_handshake);
}

void and_F(const AtParameter& configuration) {
    if (!at_require(configuration.number == 0 && !on_line_command)) return;
    pound_ud_init();
    pound_ud.multimedia_mode = MultimediaMode::data;
    reload_country();
    acu_load_defaults(DefaultsMode::factory_command);
}

void and_P(const AtParameter& ratio) {
    if (at_require(ratio.number <= 1)) set_pulse_ratio(ratio.number);
}

void and_W(const AtParameter& profile) {
    if (at_require(profile.number < stored_profile_count)) store_profile(profile.number);
}

void and_Y(const AtParameter& profile) {
    if (at_require(profile.number < stored_profile_count)) store_power_up_profile(profile.number);
}

// Characters other than those that dial are dropped, but a number typed longer than a slot holds, or one that keeps
// no dialling character at all, is an error: storing what is left would silently lose or erase the number.
void and_Z(const AtParameter& parameter) {
    std::string_view rest = parameter.text;
    const auto slot = take_number(rest);
    if (!at_require(slot && *slot < stored_number_count && take(rest, '='))) return;
    Text number;
    for (char c : rest)
        if (is_dialling_character(c)) number << c;
    if (!at_require(rest.size() < sizeof(StoredNumber) && (rest.empty() || !number.empty()))) return;
    store_number(*slot, number);
}

// The hold message, in hex. What follows "=" must be that number and nothing else: "AT!M=ZZZ" is no message, not a
// message 0 followed by three resets.
void bang_M(const AtParameter& parameter) {
    std::string_view rest = parameter.text;
    const bool digits = !rest.empty() && digit_value(rest.front(), 16);
    const auto message = take_number(rest, 16);
    if (at_require(digits && message && *message <= 255 && rest.empty())) MOHTx = static_cast<u8>(*message);
}

using enum AtParamType;

// clang-format off
constexpr AtCommandEntry acu_commands[] = {
    {"A",         at_A},
    {"D",         at_D,                                  text_with_semicolon},
    {"E",         set_value<sr14::echo>,                 byte},
    {"H",         at_H,                                  byte},
    {"I",         at_I,                                  byte},
    {"P",         [] { sr14::pulse_dialling = true; }},
    {"Q",         outside_voice<set_value<sr14::quiet>>, byte},
    {"S",         set_value<current_register, 255>,      byte},
    {"=",         at_equals,                             any_decimal},
    {"?",         at_question},
    {"T",         [] { sr14::pulse_dialling = false; }},
    {"V",         at_V,                                  byte},
    {"W",         at_W,                                  byte},
    {"Z",         at_Z,                                  byte},
    {",",         at_comma},
    {"&C",        and_C,                                 byte},
    {"&D",        and_D,                                 byte},
    {"&S",        and_S,                                 byte},
    {"&F",        and_F,                                 byte},
    {"&J",        set_value<sr21::auxiliary_relay>,      byte},
    {"&P",        and_P,                                 byte},
    {"&W",        and_W,                                 byte},
    {"&V",        and_V,                                 byte},
    {"&Y",        and_Y,                                 byte},
    {"&Z",        and_Z,                                 rest_of_line},
    {"*DEBUGON",  [] { set_debug_commands(true); }},
    {"*DEBUGOFF", [] { set_debug_commands(false); }},
    {"#UD",       diag_data_output,                      rest_of_line},
    {"!M=",       bang_M,                                rest_of_line},
};
// clang-format on

}  // namespace

void set_acu_at_cmds(bool installed) { at_parser_install(acu_commands, installed); }

AtTable basic_commands() { return acu_commands; }

}  // namespace k41::controller
