// Both jobs take one line per pass, by posting their own event again.
#include "modem/controller/line/country_script.h"

#include <algorithm>
#include <utility>

#include "modem/common/bytes.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/text.h"
#include "modem/controller/line/line_services.h"
#include "modem/controller/line/tone_generator.h"

namespace k41::controller {
namespace {

constexpr u32 first_data_limit_ms = 41'000;
constexpr u32 overall_limit_ms = 120'000;
constexpr std::size_t longest_line = 177;

// Everything that a script can change.
struct Tables {
    CountryRecord& record;
    DtmfTable& keys;
};

struct ScriptTable {
    std::string_view name;
    std::span<u8> (*bytes)(Tables);
};

template <auto Section>
std::span<u8> section(Tables tables) {
    return bytes_of(tables.record.*Section);
}

// Scripts number these from 1.
constexpr ScriptTable script_tables[] = {
    {"general flag table", section<&CountryRecord::flags>},
    {"general parameter table", section<&CountryRecord::times>},
    {"voice dtmf level", section<&CountryRecord::voice_dtmf_levels>},
    {"dtmf frequency table", [](Tables tables) -> std::span<u8> { return bytes_of(tables.keys); }},
    {"FILTER table", section<&CountryRecord::filters>},
    {"TONE table", section<&CountryRecord::tones>},
    {"DAA table", section<&CountryRecord::daa>},
    {"black listing parameter", section<&CountryRecord::blacklist>},
    {"S-Resister table", section<&CountryRecord::s_registers>},
    {"RING table", section<&CountryRecord::rings>},
};

enum class Job : u8 { none, loading, timed_out, showing };
enum class Expecting : u8 { header, block, table_number, elements };

struct Loader {
    Job job = Job::none;
    Expecting expecting = Expecting::header;
    const ScriptTable* table = nullptr;
    std::size_t position = 0;  // bytes counted or shown
    Text line;
    bool in_comment = false;
};

Loader loader;
SysTimer first_data_timer;
SysTimer overall_timer;
CountryRecord tmpGWParamTab;
DtmfTable tmpGWFreqTab;
constexpr Tables working{wwh, dtmf_keys};
constexpr Tables staged{tmpGWParamTab, tmpGWFreqTab};

const ScriptTable* table_numbered(u32 number) {
    return number >= 1 && number <= std::size(script_tables) ? &script_tables[number - 1] : nullptr;
}

void setp_stop() {
    setp_reset();
    acu_from_clear();
    sys_post(AcuReport::script_finished);
}

// ---- Loading.

// Every count and number that will be used as an index.
bool indexes_are_sound(Tables tables) {
    const CountryRecord& record = tables.record;
    const auto tone_is_sound = [&](const ToneDescriptor& tone) {
        return tone.filter_number <= record.filters.rows.size() && tone.lead_in_count <= cadence_capacity &&
               tone.pattern_count <= cadence_capacity;
    };
    const auto ring_is_sound = [](const RingDescriptor& ring) {
        return static_cast<u16>(ring.start_count & ~ring.burst) <= cadence_capacity &&
               ring.repeat_count <= cadence_capacity;
    };
    return tables.keys.fits() && record.filters.fits() && record.tones.fits() && record.daa.fits() &&
           record.s_registers.fits() && record.rings.fits() && std::ranges::all_of(record.tones, tone_is_sound) &&
           std::ranges::all_of(record.rings, ring_is_sound) &&
           record.blacklist.delay_count <= record.blacklist.same_number_delays_s.size() &&
           record.blacklist.pause_count <= record.blacklist.pauses_s.size();
}

u32 getValueFromSubString(std::string_view text) {
    const bool negative = take(text, '-');
    const bool hexadecimal = text.starts_with("0x") || text.starts_with("0X");
    if (hexadecimal) text.remove_prefix(2);
    const u32 value = take_number(text, hexadecimal ? 16 : 10).value_or(0);
    return negative ? -value : value;
}

void setp_init_table(u32 number) {
    loader.table = table_numbered(number);
    loader.position = 0;
    loader.expecting = Expecting::elements;
    staged.record = working.record;
    staged.keys = working.keys;
}

// Bytes beyond the table's end are counted, so that it will be refused.
void stage_byte(u8 byte) {
    const std::span<u8> bytes = loader.table->bytes(staged);
    if (loader.position < bytes.size()) bytes[loader.position] = byte;
    ++loader.position;
}

void doPTTTabElement(std::string_view line) {
    enum Kind : u32 { one_byte = 1, byte_list = 11, word_list = 22, signed_word_list = 33 };
    const auto colons = std::ranges::count(line, ':');
    take_field(line, ':');  // the label
    const u32 number = getValueFromSubString(take_field(line, ':'));
    if (loader.expecting == Expecting::table_number) return setp_init_table(number);  // none without a ":"
    if (loader.expecting != Expecting::elements || !loader.table || colons < 2) return;

    const bool is_list = number == byte_list || number == word_list || number == signed_word_list;
    do {
        const u32 value = getValueFromSubString(take_field(line));
        stage_byte(low_byte(value));
        if (number != one_byte && number != byte_list) stage_byte(high_byte(value));
    } while (is_list && !line.empty());
}

void setp_update_table() {
    const ScriptTable* table = loader.expecting == Expecting::elements ? loader.table : nullptr;
    loader.expecting = Expecting::header;
    if (!table || loader.position != table->bytes(staged).size() || !indexes_are_sound(staged))
        return PutString("the received table has a wrong size\n\r");
    std::ranges::copy(table->bytes(staged), table->bytes(working).begin());
    PutString(text_of(table->name, "\n\r> "));
}

// True when the line ends the script.
bool parseTextLine(std::string_view line) {
    if (line.starts_with('<')) {
        if (loader.expecting == Expecting::header) loader.expecting = Expecting::block;
    } else if (line.starts_with('{')) {
        if (loader.expecting == Expecting::block) loader.expecting = Expecting::table_number;
    } else if (line.starts_with('}')) {
        setp_update_table();
    } else {
        doPTTTabElement(line);
    }
    return line.starts_with("}#");
}

// Adds what has been typed to the line, less blanks and comments. True when a line with something on it is complete.
bool getOneTextLine() {
    while (loader.line.size() <= longest_line && acu_from_num() != 0) {
        sys_cancel_timer(first_data_timer);
        const char c = static_cast<char>(acu_from_char());
        if (c == '\r' || c == '\n') {
            loader.in_comment = false;
            if (!loader.line.empty()) return true;
        } else if (c == ';') {
            loader.in_comment = true;
        } else if (!loader.in_comment && c != ' ' && c != '\t') {
            loader.line << c;
        }
    }
    return false;
}

void setp_rd_next_line() {
    if (loader.job == Job::timed_out) {
        setp_stop();
        return PutString("end\n\r");
    }
    if (loader.job != Job::loading) return;
    if (!getOneTextLine() || !parseTextLine(std::exchange(loader.line, {}))) {
        sys_post(SetpRequest::read_line);
        return;
    }
    setp_stop();
    InitiateCountryDependSReg();
    PutString("end\n\r\n\rOK\n\r");
}

void setpTimeout() { loader.job = Job::timed_out; }

void setp_start() {
    if (loader.job != Job::none) return;
    loader.job = Job::loading;
    sys_set_timer(first_data_timer, first_data_limit_ms, setpTimeout);
    sys_set_timer(overall_timer, overall_limit_ms, setpTimeout);
    acu_from_clear();
    PutString("\n\r> ");
    sys_post(SetpRequest::read_line);
}

// ---- Showing.

void setp_start_show_table(u8 number) {
    if (loader.job != Job::none || !table_numbered(number)) return;
    loader.job = Job::showing;
    loader.table = table_numbered(number);
    acu_from_clear();
    PutString(text_of("\n\r", loader.table->name, " <\n\r"));
    sys_post(SetpRequest::show_line);
}

void setp_show_next_line() {
    constexpr std::size_t bytes_per_line = 16, bytes_per_group = 4;
    if (loader.job != Job::showing) return;
    const std::span<const u8> bytes = loader.table->bytes(working);
    const std::size_t line_end = std::min(loader.position + bytes_per_line, bytes.size());
    Text line = text_of("  ");
    while (loader.position < line_end) {
        line << h_to_a(bytes[loader.position]);
        if (++loader.position % bytes_per_group == 0) line << ' ';
    }
    PutString(line << "\r\n");
    if (line_end < bytes.size()) {
        sys_post(SetpRequest::show_line);
        return;
    }
    PutString(">\r\n");
    setp_stop();
}

}  // namespace

void setp_reset() {
    loader = {};
    sys_cancel_timer(first_data_timer);
    sys_cancel_timer(overall_timer);
}

void SETP_shell(const SysEvent& event) {
    switch (event.request<SetpRequest>()) {
    case SetpRequest::reset: return setp_reset();
    case SetpRequest::start_load: return setp_start();
    case SetpRequest::read_line: return setp_rd_next_line();
    case SetpRequest::start_show: return setp_start_show_table(event.get<u8>());
    case SetpRequest::show_line: return setp_show_next_line();
    }
}

void sys_acu_start_load_script() { sys_post(SetpRequest::start_load); }
void sys_acu_start_show_ptt_table(u8 table) { sys_post(SetpRequest::start_show, table); }
bool loading_test_script() { return loader.job != Job::none; }

}  // namespace k41::controller
