// One cell for each state in each of its modes. An event that a cell does not list is ignored.
#include "modem/controller/at/state_machine.h"

#include <algorithm>
#include <optional>
#include <span>

#include "modem/controller/at/acu.h"
#include "modem/controller/at/answer.h"
#include "modem/controller/at/command_line.h"
#include "modem/controller/at/hangup.h"
#include "modem/controller/at/idle.h"
#include "modem/controller/at/loop_test.h"
#include "modem/controller/at/online.h"
#include "modem/controller/at/originate.h"
#include "modem/controller/at/output.h"
#include "modem/controller/fax/fax.h"
#include "modem/controller/voice/voice.h"
#include "modem/services/wrappers.h"

namespace k41::controller {
namespace {

struct AcuStateEntry {
    AcuEventType event;
    std::optional<AcuState> next;
    void (*handler)() = nullptr;
};
using StateTable = std::span<const AcuStateEntry>;

using Event = AcuEventType;
using enum AcuState;
constexpr auto stay = std::nullopt;

// clang-format off
constexpr AcuStateEntry st_every_state[] = {
    {Event::hard_reset,       idle,      hard_reset},
};

// ---- Without a connection.

constexpr AcuStateEntry st_line_status[] = {
    {Event::line_unavailable, idle,      proc_line_unavailable},
    {Event::line_in_use,      idle,      proc_line_in_use},
    {Event::digital_line,     idle,      proc_digital_line_detected},
};

constexpr AcuStateEntry st_offline[] = {
    {Event::originate,        originate, idle_at_orig},
    {Event::answer,           answer,    idle_at_answ},
    {Event::hangup,           hangup,    proc_at_hangup},
    {Event::test,             test,      start_at_test},
    {Event::v24,              stay,      idle_at_v24},
};

constexpr AcuStateEntry st_idle_at[] = {
    {Event::message,          stay,      idle_at_msg},
    {Event::character,        stay,      idle_chk_char},
    {Event::parse,            parse,     idle_to_parse},
};

constexpr AcuStateEntry st_parse_at[] = {
    {Event::message,          stay,      parse_at_msg},
    {Event::connect,          online,    at_pstn_online},
    {Event::idle,             idle,      parse_to_idle},
};

// ---- Making one.

constexpr AcuStateEntry st_answ_at[] = {
    {Event::message,          stay,      orig_at_msg},
    {Event::character,        stay,      kb_abort},
    {Event::connect,          online,    at_pstn_online},
    {Event::idle,             idle},
    {Event::hangup,           hangup,    proc_at_hangup},
    {Event::v24,              stay,      pstn_at_v24},
};

// What originating adds to that.
constexpr AcuStateEntry st_orig_at[] = {
    {Event::answer,           answer,    idle_at_answ},
    {Event::parse,            parse,     orig_at_parse},
};

// While the host controls V.8bis, it may give commands in the middle of the handshake.
constexpr AcuStateEntry st_handshake_v8[] = {
    {Event::message,          stay,      idle_at_msg},
    {Event::character,        stay,      idle_chk_char},
    {Event::parse,            parse,     v8_to_parse},
};

constexpr AcuStateEntry st_parse_v8[] = {
    {Event::idle,             originate, parse_to_v8},
};

// ---- With a data connection, whoever has the terminal.

constexpr AcuStateEntry st_connected[] = {
    {Event::connect,          online},
    {Event::link_status,      stay,      pstn_status_check},
    {Event::carrier_lost,     stay,      proc_cd_off},
    {Event::hangup,           hangup,    proc_at_hangup},
    {Event::retrain,          stay,      online_pstn_retrain},
    {Event::test,             test,      start_at_test},
    {Event::v24,              stay,      idle_on_v24},
};

constexpr AcuStateEntry st_parse_online[] = {
    {Event::message,          stay,      idle_at_msg},
    {Event::idle,             idle,      parse_to_idle},
};

constexpr AcuStateEntry st_online_at[] = {
    {Event::message,          stay,      online_at_msg},
    {Event::character,        stay,      online_chk_char},
    {Event::idle,             idle,      online_pstn_idle},
    {Event::v24,              stay,      online_at_v24},
    {Event::escape,           stay,      online_at_esc},
};

constexpr AcuStateEntry st_hangup_at[] = {
    {Event::idle,             idle},
    {Event::link_status,      stay,      pstn_status_check},
    {Event::parse,            parse},
};

// ---- With a fax connection. On line, its engine has the terminal and does all the work.

constexpr AcuStateEntry st_fax_on[] = {
    {Event::connect,          online,    at_pstn_online},
    {Event::hangup,           hangup,    proc_at_fax_hangup},
    {Event::v24,              stay,      idle_fax_v24},
};

constexpr AcuStateEntry st_parse_fax_on[] = {
    {Event::originate,        stay,      start_fax_connection},
    {Event::answer,           stay,      start_fax_connection},
};

constexpr AcuStateEntry st_online_fax[] = {
    {Event::idle,             idle,      online_fax_to_idle},
    {Event::v24,              stay,      online_fax_v24},
};

// ---- Voice. On line, a stream has the terminal.

constexpr AcuStateEntry st_voice[] = {
    {Event::idle,             idle},
    {Event::hangup,           idle,      online_hangup_voice},
    {Event::v24,              stay,      voice_v24},
};

constexpr AcuStateEntry st_voice_command[] = {
    {Event::message,          stay,      voice_msg},
    {Event::answer,           idle,      parse_answ_voice},
};

constexpr AcuStateEntry st_idle_voice[] = {
    {Event::character,        stay,      idle_chk_char},
    {Event::parse,            parse,     idle_to_parse},
    {Event::hangup,           stay,      orig_voice_hangup},
};

constexpr AcuStateEntry st_parse_voice[] = {
    {Event::originate,        originate, parse_orig_voice},
    {Event::connect,          online},
};

constexpr AcuStateEntry st_orig_voice[] = {
    {Event::character,        stay,      voice_kb_abort},
    {Event::hangup,           idle,      orig_voice_hangup},
};

// ---- Tests.

constexpr AcuStateEntry st_test_command[] = {
    {Event::carrier_lost,     stay,      test_cd_off},
    {Event::hangup,           test,      test_hangup},
    {Event::retrain,          stay,      test_retrain},
    {Event::v24,              stay,      idle_test_v24},
};

constexpr AcuStateEntry st_parse_test[] = {
    {Event::message,          stay,      idle_at_msg},
    {Event::idle,             idle,      parse_test_idle},
    {Event::test,             test,      parse_online_test},
};

constexpr AcuStateEntry st_test_at[] = {
    {Event::message,          stay,      online_at_msg},
    {Event::character,        stay,      test_key_press},
    {Event::idle,             idle,      test_idle},
    {Event::carrier_lost,     stay,      test_cd_off},
    {Event::hangup,           stay,      test_hangup},
    {Event::parse,            parse,     test_reset},
    {Event::v24,              stay,      test_at_v24},
    {Event::escape,           idle,      test_online_idle},
};

constexpr AcuStateEntry st_test_rmt_at[] = {
    {Event::connect,          online},
    {Event::idle,             idle},
    {Event::carrier_lost,     stay,      proc_cd_off},
    {Event::hangup,           hangup,    rmt_test_hangup},
    {Event::parse,            parse},
    {Event::v24,              stay,      test_at_v24},
};

struct Cell {
    AcuMode mode;
    AcuState state;
    void (*background)();
    std::array<StateTable, 4> tables;  // the first that lists an event has it
};

constexpr Cell table_events[] = {
    {AcuMode::offline,        idle,      idle_offline_bg, {st_idle_at, st_offline, st_line_status}},
    {AcuMode::offline,        parse,     parse_at_bg,     {st_parse_at, st_offline, st_line_status}},
    {AcuMode::data_call,      originate, orig_pstn_bg,    {st_orig_at, st_answ_at, st_line_status}},
    {AcuMode::data_call,      answer,    answ_pstn_bg,    {st_answ_at}},
    {AcuMode::data_call,      online,    online_pstn_bg,  {st_online_at, st_connected}},
    {AcuMode::data_call,      hangup,    hangup_at_bg,    {st_hangup_at}},
    {AcuMode::online_command, idle,      online_pstn_bg,  {st_idle_at, st_connected}},
    {AcuMode::online_command, parse,     parse_at_bg,     {st_parse_online, st_connected}},
    {AcuMode::v8,             parse,     parse_at_bg,     {st_parse_v8, st_parse_at, st_offline, st_line_status}},
    {AcuMode::v8,             originate, orig_pstn_bg,    {st_handshake_v8, st_orig_at, st_answ_at}},
    {AcuMode::v8,             answer,    answ_pstn_bg,    {st_handshake_v8, st_answ_at}},
    {AcuMode::fax,            idle,      nullptr,         {st_idle_at, st_fax_on}},
    {AcuMode::fax,            parse,     parse_at_bg,     {st_parse_fax_on, st_parse_at, st_fax_on}},
    {AcuMode::fax,            online,    nullptr,         {st_online_fax, st_fax_on}},
    {AcuMode::voice,          idle,      idle_voice_bg,   {st_idle_voice, st_voice_command, st_voice}},
    {AcuMode::voice,          parse,     parse_at_bg,     {st_parse_voice, st_voice_command, st_voice}},
    {AcuMode::voice,          originate, orig_voice_bg,   {st_orig_voice, st_voice_command, st_voice}},
    {AcuMode::voice,          online,    nullptr,         {st_voice}},

    {AcuMode::test_command,   idle,      idle_test_bg,    {st_idle_at, st_test_command}},
    {AcuMode::test_command,   parse,     parse_at_bg,     {st_parse_test, st_test_command}},
    {AcuMode::local_test,     test,      test_at_bg,      {st_test_at}},
    {AcuMode::remote_test,    test,      test_rmt_at_bg,  {st_test_rmt_at}},
};
// clang-format on

constexpr const char* state_names[] = {"idle", "parse", "originate", "answer", "online", "hang-up", "test"};

const Cell* current_cell() {
    for (const Cell& cell : table_events)
        if (cell.state == acu_state && cell.mode == state_type[acu_state]) return &cell;
    return nullptr;
}

const AcuStateEntry* find_entry(StateTable table, AcuEventType event) {
    const auto entry = std::ranges::find(table, event, &AcuStateEntry::event);
    return entry != table.end() ? &*entry : nullptr;
}

const AcuStateEntry* entry_for(AcuEventType event) {
    if (const Cell* cell = current_cell())
        for (StateTable table : cell->tables)
            if (const AcuStateEntry* entry = find_entry(table, event)) return entry;
    return find_entry(st_every_state, event);
}

}  // namespace

void acu_bg() {
    const Cell* const cell = current_cell();
    if (cell && cell->background) cell->background();
}

void acu_dispatch(const AcuEvent& event) {
    const AcuStateEntry* const entry = entry_for(event.type);
    if (!entry) return;
    acu_event = event;
    if (entry->next && entry->next != acu_state) {
        acu_state = *entry->next;
        if (acu_state != parse)
            KdPrintf("ACU %s (event %d, %d)", state_names[raw(acu_state)], raw(event.type), event.param);
    }
    if (entry->handler) entry->handler();
}

}  // namespace k41::controller
