// Follows the characters after "+++". A line is only checked here, against a table of its own; it is executed later,
// in online command mode. All of it has gone to the far end as data too.
#include "modem/controller/at/ties.h"

#include "modem/controller/at/command_line.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/parser.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/text.h"
#include "modem/controller/datapath/coordinator.h"

namespace k41::controller {
namespace {

constexpr size_t ties_line_limit = 39;

constinit Text ties_line;
u16 ties_epd_time = 0;  // 10 ms ticks left of the pause that earns an OK
bool ties_epd_timer_enabled = false;
bool ties_sent_ok_msg = false;

template <u8 highest>
void at_most(const AtParameter& value) {
    at_require(value.number <= highest);
}

void check_test(const AtParameter& test) { at_require(test.number <= 7 && test.number != 4); }
void unchecked() {}

using enum AtParamType;

// clang-format off
constexpr AtCommandEntry ties_esc_data_commands[] = {
    {"E",  at_most<1>, byte},  {"H",  at_most<1>, byte},  {"M",  at_most<3>, byte},  {"O",  at_most<1>, byte},
    {"Q",  at_most<1>, byte},  {"V",  at_most<1>, byte},  {"W",  at_most<4>, byte},  {"X",  at_most<4>, byte},
    {"Z",  at_most<1>, byte},  {"&C", at_most<1>, byte},  {"&D", at_most<3>, byte},  {"&G", at_most<2>, byte},
    {"&K", at_most<4>, byte},  {"&P", at_most<1>, byte},  {"&S", at_most<1>, byte},  {"&T", check_test, byte},
    {"&U", at_most<1>, byte},  {"&V", at_most<1>, byte},  {"&W", at_most<1>, byte},  {"&Y", at_most<1>, byte},
    {"S",  unchecked,  byte},  {"=",  unchecked,  byte},  {"?",  unchecked},         {"#UD", unchecked},
    {"&Z", unchecked,  rest_of_line},
};
// clang-format on

bool acu_exec_ties_cmd(std::string_view line) {
    at_parser_suspend();
    at_parser_install(ties_esc_data_commands);
    at_parser_reset(line);
    error_occurred = false;
    ParseResult result = ParseResult::done;
    while (result == ParseResult::done && !error_occurred) result = at_parser_execute();
    at_parser_restore();
    error_occurred = false;
    return result == ParseResult::end_of_line;
}

// After an OK that led nowhere, the modem says that it is still on line.
void acu_reset_ties() {
    if (ties_sent_ok_msg) post_result(AcuResultCode::connect_details);
    initialize_ties();
}

void collect(char c) {
    if (c == s[sreg::line_end]) {
        if (acu_exec_ties_cmd(ties_line) && system_rcv_escape()) {
            store_command_line(ties_line);
            ties_return_online = !ties_line.empty();
            ties_sent_ok_msg = false;
        }
        return acu_reset_ties();
    }
    if (c == '\r' || c == '\n' || c == ' ') return;
    if (!is_printable(c) || ties_line.size() == ties_line_limit) return acu_reset_ties();
    ties_line << c;
}

void follow(char c) {
    using enum TiesState;
    ties_epd_timer_enabled = false;
    if (ties_esc_state == collecting) return collect(c);
    if (ties_esc_state == wait_a && to_upper(c) == 'A') {
        ties_esc_state = c == 'A' ? wait_capital_t : wait_small_t;
    } else if ((ties_esc_state == wait_capital_t && c == 'T') || (ties_esc_state == wait_small_t && c == 't')) {
        ties_esc_state = collecting;
        ties_line = {};
    } else {
        acu_reset_ties();
    }
}

}  // namespace

void initialize_ties() {
    ties_esc_state = TiesState::idle;
    ties_epd_timer_enabled = ties_sent_ok_msg = false;
    ties_from_clear();
}

void acu_ties_bg() {
    if (ties_esc_state == TiesState::idle) return;
    if (acu_state != AcuState::online && acu_state != AcuState::test) return initialize_ties();

    if (ties_esc_state == TiesState::escape_seen) {
        ties_epd_time = 2 * s[sreg::escape_guard];
        ties_epd_timer_enabled = true;
        ties_return_online = false;
        ties_esc_state = TiesState::wait_a;
    } else if (ties_epd_timer_enabled && ties_epd_time == 0) {
        ties_epd_timer_enabled = false;
        ties_sent_ok_msg = true;
        post_result(AcuResultCode::ok);
    }
    while (ties_esc_state != TiesState::idle && ties_from_num() != 0) follow(static_cast<char>(ties_from_char()));
}

void acu_ties_timer() {
    if (ties_epd_time != 0) --ties_epd_time;
}

}  // namespace k41::controller
