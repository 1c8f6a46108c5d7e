// A country is a row of the country list, found by its T.35 code or by the index of its record.
#include "modem/controller/commands/country.h"

#include <utility>

#include "modem/controller/commands/handlers.h"
#include "modem/controller/line/country_list.h"
#include "modem/controller/line/country_record.h"
#include "modem/controller/line/line_services.h"
#include "modem/services/persistence.h"

namespace k41::controller {
namespace {

void select_country(u32 key, u8 CountryListEntry::*column) {
    const auto row = std::ranges::find(CountryList.rows, key, column);
    if (!at_require(row != CountryList.rows.end())) return;
    const CountryListEntry before = std::exchange(CurrentCountry, *row);
    if (!at_require(Write_CurrentCountry())) {
        CurrentCountry = before;
        return;
    }
    load_country_record(CurrentCountry.record);
    apply_hook_flash_method();
    InitiateCountryDependSReg();
}

}  // namespace

void plus_GCI_e(const AtParameter& t35_code) { select_country(t35_code.number, &CountryListEntry::t35_code); }

void plus_GCI_q(const AtParameter& query) { report(query, h_to_a(CurrentCountry.t35_code)); }

void plus_GCI_eq() {
    output_opening("+GCI: ");
    char separator = '(';
    for (const CountryListEntry& row : CountryList.rows) {
        output_info(text_of(separator, h_to_a(row.t35_code)), InfoForm::bare);
        separator = ',';
    }
    output_info(")", InfoForm::line);
}

void ast_NC(const AtParameter& record) { select_country(record.number, &CountryListEntry::record); }

void ast_NC_q() { output_info(text_of("Country Set Index: ", CurrentCountry.record), InfoForm::framed); }

// Methods 1 and 2 follow the flash with a digit, as exchanges with a call-hold service expect.
void ast_NP(const AtParameter& method) {
    if (!at_require(method.number <= 2) || method.number == HookFlashMethod) return;
    const u16 before = std::exchange(HookFlashMethod, method.number);
    if (!at_require(WriteHookFlashMethod())) {
        HookFlashMethod = before;
        return;
    }
    apply_hook_flash_method();
}

// A country record loaded afresh (a restart, a reopened port, a change of country) has its table's digits, which must
// not outlive the method that `*NP?` reports.
void apply_hook_flash_method() {
    const CountryWord flash = wwh.hook_flash.flash_parameter;
    wwh.hook_flash = HookFlashMethod != 0 ? HookFlashRules{flash, '2', '1', 10} : HookFlashRules{flash, 0, 0, 0};
}

void ast_NP_q() { output_info(text_of("Hook Flash Method: ", HookFlashMethod), InfoForm::framed); }

}  // namespace k41::controller
