// The modulation table is in order of speed: +MS names the highest row, and automode enables those below it.
#include "modem/controller/commands/modulation.h"

#include <optional>

#include "modem/controller/at/settings.h"
#include "modem/controller/commands/handlers.h"
#include "modem/controller/task/call_setup.h"

namespace k41::controller {
namespace {

using Row = modulation_row::Index;

Row selected_row() { return mod_mode_to_mod_mode_ass_index(ms_mode); }

// Any beginning of a name will do.
std::optional<Row> find_row(std::string_view name) {
    for (u8 row = 0; row < modulation_row::count; ++row)
        if (!name.empty() && modulation_mode_ass[row].name.starts_with(name)) return Row{row};
    return std::nullopt;
}

bool is_fallback_candidate(u8 row) {
    const RateWindow& rates = modulation_mode_ass[row].rates;
    return row < selected_row() && rates.max_tx >= ms_min_tx_rate && rates.max_rx >= ms_min_rx_rate;
}

void enable_rows(auto is_fallback) {
    automode = 0;
    for (u8 row = 0; row < modulation_row::count; ++row) {
        modulation_mode_ass[row].enabled = row == selected_row() || is_fallback(row);
        automode |= is_fallback(row);
    }
}

bool is_automatic_fallback(u8 row) { return ms_automode && is_fallback_candidate(row); }

void report_rows(const AtParameter& query, auto is_listed) {
    Text names;
    for (u8 row = selected_row(); row-- > 0;)
        if (is_listed(row)) names << (names.empty() ? "" : ", ") << modulation_mode_ass[row].name;
    report(query, names);
}

constexpr bool is_line_rate(u32 rate) {
    const bool pcm = between<28000, 57333>(rate) && (rate * 3 + 2) / 4000 * 4000 / 3 == rate;  // steps of 1333 1/3
    return one_of<0, 75, 300, 1200>(rate) || (rate <= 33600 && rate % 2400 == 0) || pcm;
}

bool direction_is_sound(Modulation modulation, u16 minimum, u16 maximum, u16 lowest, u16 highest) {
    if (minimum > highest) return false;
    if (maximum == 0) return true;
    const bool in_a_gap =
        (modulation == Modulation::v32 && maximum == 7200) || (modulation == Modulation::v23 && maximum == 300);
    return maximum >= std::max(minimum, lowest) && maximum <= highest && !in_a_gap;
}

bool window_is_sound(Modulation modulation, const RateWindow& asked) {
    const RateWindow& limits = modulation_mode_ass[mod_mode_to_mod_mode_ass_index(modulation)].rates;
    if (!direction_is_sound(modulation, asked.min_tx, asked.max_tx, limits.min_tx, limits.max_tx) ||
        !direction_is_sound(modulation, asked.min_rx, asked.max_rx, limits.min_rx, limits.max_rx))
        return false;
    // V.23 is fast one way and slow the other; everything else below PCM must be able to use one rate for both.
    if (modulation == Modulation::v23)
        return !(asked.max_tx == 75 && asked.max_rx == 75) && !(asked.min_tx == 1200 && asked.min_rx == 1200);
    const bool overlap =
        (asked.max_tx == 0 || asked.max_tx >= asked.min_rx) && (asked.max_rx == 0 || asked.max_rx >= asked.min_tx);
    return overlap || modulation > Modulation::v34;
}

}  // namespace

void plus_MS_e(const AtParameter& parameter) {
    std::string_view fields = parameter.text;
    const std::string_view name = take_field(fields);
    const std::optional<Row> row = name.empty() ? selected_row() : find_row(name);
    if (!at_require(!on_line_command && row)) return;

    const Modulation modulation = modulation_mode_ass[*row].modulation;
    bool automatic = ms_automode;
    RateWindow rates;
    if (modulation == ms_mode) rates = {ms_min_tx_rate, ms_max_tx_rate, ms_min_rx_rate, ms_max_rx_rate};
    bool well_formed = take_value(fields, automatic, between<0, 1>);
    for (u16* rate : {&rates.min_tx, &rates.max_tx, &rates.min_rx, &rates.max_rx})
        well_formed &= take_value(fields, *rate, is_line_rate);
    if (!at_require(well_formed && fields.empty() && window_is_sound(modulation, rates))) return;

    const bool rows_change = modulation != ms_mode || automatic != ms_automode;
    ms_mode = modulation;
    ms_automode = automatic;
    ms_min_tx_rate = rates.min_tx;
    ms_max_tx_rate = rates.max_tx;
    ms_min_rx_rate = rates.min_rx;
    ms_max_rx_rate = rates.max_rx;
    if (!name.empty()) V92_ms_mode_active = *row == modulation_row::v92;
    if (rows_change) enable_rows(is_automatic_fallback);
}

void plus_MS_q(const AtParameter& query) {
    const bool v92 = ms_mode == Modulation::v90 && AnyV92FeatureEnabled();
    report(query, modulation_mode_ass[v92 ? modulation_row::v92 : selected_row()].name, d_to_a(ms_automode),
           ms_min_tx_rate, ms_max_tx_rate, ms_min_rx_rate, ms_max_rx_rate);
}

void plus_MA_e(const AtParameter& parameter) {
    std::array<bool, modulation_row::count> named{};
    for (std::string_view names = parameter.text; !names.empty();) {
        const std::optional<Row> row = find_row(take_field(names));
        if (!at_require(row && is_fallback_candidate(*row))) return;
        named[*row] = true;
    }
    enable_rows([&](u8 row) { return named[row]; });
}

void plus_MA_q(const AtParameter& query) {
    report_rows(query, [](u8 row) { return modulation_mode_ass[row].enabled; });
}

void plus_MA_eq(const AtParameter& query) { report_rows(query, is_automatic_fallback); }

void default_modulations() {
    ms_mode = modulation_mode_negotiated = Modulation::v90;
    ms_automode = V92_ms_mode_active = true;
    ms_min_tx_rate = ms_max_tx_rate = ms_min_rx_rate = ms_max_rx_rate = 0;
    determine_request_line_rates();
    enable_rows(is_automatic_fallback);
}

}  // namespace k41::controller
