// ATI, the identification commands, and the profile display.
#include "modem/controller/commands/information.h"

#include "modem/controller/at/output.h"
#include "modem/controller/at/profile.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/task/link_reports.h"
#include "modem/controller/transport/comm_ram_access.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

constexpr std::string_view release = " Release 4.70.0.0  - Jul 30 2004";

void show_code_locations() {
    output_response("CP Code Location: Host PC");
    output_info("DSP Code Location: Host PC", InfoForm::line);
    output_info(text_of("Host Interface: ", strInterfaceName), InfoForm::line);
}

void show_patch_and_timing() {
    output_response("DSP PATCH VERS #0.00");
    output_info(text_of("TIM OFFS = ", h_to_a(timing_offsh), h_to_a(timing_offsl)), InfoForm::line);
}

struct InformationItem {
    u8 number;
    void (*show)() = [] {};
};

constexpr InformationItem information_items[] = {
    {0},
    {1, [] { output_response(mdm_model_name.data()); }},
    {2, plus_GMI},
    {3, [] { output_response(strModemName); }},
    {4, [] { output_response(text_of(strModemName, release, " - 22:25:32")); }},
    {5, show_code_locations},
    {6, modem_display_dsp_version},
    {7},
    {8},
    {9},
    {10},
    {11},
    {12, [] { output_response(text_of(CurrentCountry.code, ' ', CurrentCountry.id)); }},
    {20, [] { modem_get_pcm_info(sr14::verbose); }},
    {34, modem_print_v34_info},
    {99, show_patch_and_timing},
};

// ---- &V.

// One setting in the display: a label and a value. Without a label, the letter of the dialling method.
struct Token {
    constexpr Token(std::string_view label, const u8& variable, u8 digits = 1)
        : label(label), variable(&variable), digits(digits) {}

    template <class Value>
    constexpr Token(std::string_view label, const RegisterField<Value>& field)
        : label(label), variable(&s[field.number]), shift(field.shift), mask(field.mask()) {}

    std::string_view label;
    const u8* variable;
    u8 digits = 1;
    u8 shift = 0;
    u8 mask = 0xFF;
};

// clang-format off
constexpr Token basic_tokens[] = {
    {"E", sr14::echo},      {"L", sr22::speaker_volume},  {"M", sr22::speaker_use},  {"", sr14::pulse_dialling},
    {"Q", sr14::quiet},     {"V", sr14::verbose},         {"W", atW},                {"X", valueX},
    {"Y", sr21::long_space},        {"&C", sr21::dcd_follows_carrier},  {"&D", sr21::dtr_mode},
    {"&G", sr23::guard_tone},       {"&J", sr21::auxiliary_relay},      {"&K", andK},
    {"&P", sr22::short_make},       {"&S", sr21::dsr_follows_handshake},
};

constexpr Token data_tokens[] = {
    {"%A", perA, 3},  {"%C", perC},         {"%E", retrain_enabled},          {"\\A", slA},  {"\\C", slC},
    {"\\G", slG},     {"\\J", bps_adjust},  {"\\T", s[sreg::inactivity], 3},  {"\\X", slX},  {"-J", hyJ},
};
// clang-format on

// Shows a stored profile, or with none the active one.
class ProfileDisplay {
public:
    explicit ProfileDisplay(const StoredProfile* stored = nullptr) : stored_(stored) {}

    ProfileDisplay& tokens(std::span<const Token> tokens) {
        for (const Token& token : tokens) {
            const u8 value = (value_of(token.variable) & token.mask) >> token.shift;
            token.label.empty() ? line_ << (value ? 'P' : 'T') : line_ << token.label << decimal(value, token.digits);
            line_ << ' ';
        }
        return *this;
    }

    ProfileDisplay& registers(std::initializer_list<u8> numbers) {
        for (u8 number : numbers) line_ << 'S' << decimal(number, 2) << ':' << d_to_a(value_of(&s[number])) << ' ';
        return *this;
    }

    ProfileDisplay& text(std::string_view text) {
        line_ << text;
        return *this;
    }

    void end_line() {
        output_info(line_, InfoForm::line);
        line_ = {};
    }

    // These are always the current values.
    void end_with_link_settings() {
        line_ << "+ES=" << d_to_a(v25t_orig_rqst) << ',' << d_to_a(v25t_orig_fbk) << ',' << d_to_a(v25t_ans_fbk);
        line_ << " +DS=" << d_to_a(compression) << ',' << d_to_a(compression_negot) << ' ';
        end_line();
        end_line();
    }

private:
    u8 value_of(const u8* variable) const {
        return stored_ ? value_in_profile(*stored_, variable).value_or(0) : *variable;
    }

    const StoredProfile* stored_;
    Text line_;
};

void show_active_profile() {
    ProfileDisplay display;
    display.text("ACTIVE PROFILE:").end_line();
    display.tokens(basic_tokens).text(text_of("&Y", power_up_profile(), ' ')).end_line();
    display.tokens(data_tokens).end_line();
    display.registers({0, 1, 2, 3, 4, 5, 6, 7, 8}).end_line();
    display.registers({9, 10, 11, 12, 18, 25, 27, 32, 33}).end_line();
    display.end_with_link_settings();
}

void show_stored_profile(u8 number) {
    const StoredProfile profile = stored_profile(number);
    ProfileDisplay display(&profile);
    display.text(text_of("STORED PROFILE ", number, ':')).end_line();
    display.tokens(basic_tokens).end_line();
    display.tokens(data_tokens).end_line();
    display.registers({0, 2, 6, 7, 8, 9, 10, 11, 12}).end_line();
    display.registers({14, 18, 21, 22, 23, 25, 27, 30, 32}).end_line();
    display.registers({33}).end_with_link_settings();
}

void show_stored_numbers() {
    constexpr size_t column_width = 41;
    output_info("TELEPHONE NUMBERS:", InfoForm::line);
    for (u8 slot = 0; slot < stored_number_count; ++slot) {
        const bool left_column = slot % 2 == 0;
        Text entry = text_of("&Z", slot, " =", stored_number(slot).data());
        while (left_column && entry.size() < column_width) entry << ' ';
        output_info(entry, left_column ? InfoForm::bare : InfoForm::line);
    }
}

}  // namespace

void at_I(const AtParameter& item) {
    constexpr u32 country_tables = 200, last_country_table = 210;
    if (!at_require(!voice_set_installed())) return;
    if (item.number > country_tables && item.number <= last_country_table) {
        send_ok = false;
        return sys_acu_start_show_ptt_table(item.number - country_tables);
    }
    for (const InformationItem& known : information_items)
        if (known.number == item.number) return known.show();
    at_error();
}

void and_V(const AtParameter& profile) {
    if (!at_require(profile.number < stored_profile_count)) return;
    output_info("", InfoForm::framed);
    show_active_profile();
    show_stored_profile(profile.number);
    show_stored_numbers();
}

void plus_GMI() { output_response(mdm_mfg_id.data()); }

void plus_GMM() {
    output_response(mdm_model_name.data());
    output_info("H.324 video-ready rev. 1.0", InfoForm::line);
}

void plus_GMR() { output_response(text_of(strModemName, release)); }

}  // namespace k41::controller
