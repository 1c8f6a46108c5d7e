// Choosing a service class changes which command tables the parser searches.
#include "modem/controller/fax/service_class.h"

#include <optional>

#include "modem/controller/commands/handlers.h"
#include "modem/controller/commands/information.h"
#include "modem/controller/fax/class1.h"
#include "modem/controller/fax/class2_commands.h"
#include "modem/controller/task/diagnostics.h"
#include "modem/controller/voice/voice.h"

namespace k41::controller {
namespace {

struct ServiceClass {
    std::string_view name;
    FaxClass number;
    std::optional<MultimediaMode> mode;  // none: the diagnostics keep the mode they had
};

constexpr ServiceClass service_classes[] = {
    {"0", FaxClass::data, MultimediaMode::data},   {"1", FaxClass::class1, MultimediaMode::fax},
    {"2", FaxClass::class2, MultimediaMode::fax},  {"2.0", FaxClass::class2_0, std::nullopt},
    {"8", FaxClass::voice, MultimediaMode::voice},
};

// Classes 0 and 8 go by their first digit: "0.1" is class 0 and "8.0" class 8, but "80" is none.
const ServiceClass* service_class_named(std::string_view name) {
    if (name.size() > 1 && (name[0] == '0' || (name[0] == '8' && name[1] != '0'))) name = name.substr(0, 1);
    return std::ranges::find(service_classes, name, &ServiceClass::name);
}

void plus_FCLASS_eq() {
    Text names;
    for (const ServiceClass& service : service_classes) names << (names.empty() ? "" : ",") << service.name;
    output_response(names);
}

void plus_FCLASS_q() {
    for (const ServiceClass& service : service_classes)
        if (service.number == fax_class) output_response(service.name);
}

void plus_FCLASS_e(const AtParameter& name) {
    const ServiceClass* const service = service_class_named(name.text);
    if (!at_require(service != std::end(service_classes))) return;
    if (!at_require(!fax_connected || service->number == fax_class)) return;
    if (!at_require(service->number != FaxClass::voice || in_voice_mode() || !on_line_command)) return;
    const FaxClass old_class = fax_class;
    // Voice is not a class to answer a fax call in: the adaptive answer goes back to the one before it.
    if (old_class != FaxClass::voice) last_fax_class = old_class;
    fax_class = service->number;
    if (service->mode) pound_ud.multimedia_mode = *service->mode;
    if (fax_class == FaxClass::data && old_class != FaxClass::data) dont_autobaud = false;
    acu_voice_cmd_init(fax_class == FaxClass::voice);
    install_class_commands();
}

void plus_FAA_eq() { output_response("(0-1)"); }
void plus_FAA_q() { output_response(text_of(fax_adaptive_answer)); }

using enum AtParamType;

// clang-format off
constexpr auto fax_acu_commands = extended_commands({
    {"+FCLASS=?", plus_FCLASS_eq},
    {"+FCLASS=",  plus_FCLASS_e, dotted_number, AtEnding::optional_semicolon},
    {"+FCLASS?",  plus_FCLASS_q},
    {"+FAA=?", plus_FAA_eq},  {"+FAA=", set_value<fax_adaptive_answer>, byte},  {"+FAA?", plus_FAA_q},
    {"+FAE=?", plus_FAA_eq},  {"+FAE=", set_value<fax_adaptive_answer>, byte},  {"+FAE?", plus_FAA_q},
    {"+FMDL?", plus_GMM},  {"+FMM?", plus_GMM},  {"+FMM", plus_GMM},
    {"+FMFR?", plus_GMI},  {"+FMI?", plus_GMI},  {"+FMI", plus_GMI},
    {"+FREV?", plus_GMR},  {"+FMR?", plus_GMR},  {"+FMR", plus_GMR},
});
// clang-format on

}  // namespace

void acu_set_acu_fax_commands() { at_parser_install(fax_acu_commands); }

// Where two classes share a name, class 0 always gets the later one's meaning.
void install_class_commands() {
    const auto install = [](AtTable table, FaxClass owner) {
        at_parser_install(table, false);
        at_parser_install(table, fax_class == owner || fax_class == FaxClass::data);
    };
    install(class1_commands(), FaxClass::class1);
    install(class2_commands(), FaxClass::class2);
    install(class2_0_commands(), FaxClass::class2_0);
}

}  // namespace k41::controller
