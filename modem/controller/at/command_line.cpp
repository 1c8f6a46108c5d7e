// From "AT" to the final result: the prefix, line editing, and the steps of execution.
#include "modem/controller/at/command_line.h"

#include <algorithm>

#include "modem/controller/at/acu.h"
#include "modem/controller/at/events.h"
#include "modem/controller/at/online.h"
#include "modem/controller/at/output.h"
#include "modem/controller/at/parser.h"
#include "modem/controller/at/port.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/transport/indicators.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/uart.h"

namespace k41::controller {
namespace {

constexpr size_t command_line_limit = 80;
constexpr char cancel_character = 0x18;

// The line ends at `cmd_length`. A new line is written over the last from the start, character by character, so a
// line given up before its first character leaves the last one whole for A/; the character that makes a line too long
// is kept with it, as the line that A/ repeats.
std::array<char, command_line_limit + 1> cmd_line;
size_t cmd_length = 0;
size_t cmd_ptr = 0;  // where the next character goes
char idle_char = 0;  // the prefix's first letter, whose case the second must share

bool echoing() { return sr14::echo && !dont_echo; }

// Echoes the character as it came, and returns it without its parity bit.
char take_typed_character() {
    const u8 c = acu_from_char();
    if (echoing()) acu_to_char(c);
    return static_cast<char>(c & 0x7F);
}

char second_prefix_letter() { return idle_char == 'a' ? 't' : 'T'; }

void find_parity() {
    const UartParity parity = UART_get_parity();
    acu_data_bits = 1;
    acu_stop_bits = 0;
    char_size = 2;
    acu_parity = parity == UartParity::odd    ? AcuParity::odd
                 : parity == UartParity::even ? AcuParity::even
                                              : AcuParity::none;
    sr23::parity = acu_parity == AcuParity::odd    ? ParityField::odd
                   : acu_parity == AcuParity::even ? ParityField::even
                                                   : ParityField::none;
}

void get_rx_baud_rate() {
    constexpr u32 coded_rates[] = {600, 1200, 2400, 4800, 7200, 9600, 19200};  // one more code serves all others
    if (!dont_autobaud) dte_baud = UART_get_baud();
    sr23::dte_rate = std::ranges::find(coded_rates, dte_baud == 300 ? 600 : dte_baud) - coded_rates;
    if (dte_baud >= high_speed_rate) ModemLed(true, led::high_speed);
}

void start_execution(u16 delay) {
    timer1 = delay;
    send_ok = true;
    error_occurred = acu_dialing = false;
    st_parse = ParseStep::start;
}

void cont_cmd_seq() {
    if (acu_from_num() == 0) return;
    const char c = take_typed_character();
    if (c == '/') {
        start_execution(0);
    } else if (to_upper(c) == 'A') {
        idle_char = c;
    } else if (c == second_prefix_letter()) {
        find_parity();
        cmd_ptr = 0;
        st_parse = ParseStep::collect;
    } else {
        build_event(AcuEventType::idle);
    }
    get_rx_baud_rate();
}

// The backspace itself has been echoed: blank what it backed over, or put the prefix back.
void erase_character() {
    if (echoing() && cmd_ptr == 0) send_char(second_prefix_letter());
    if (cmd_ptr == 0) return;
    cmd_length = --cmd_ptr;
    if (!echoing()) return;
    send_char(' ');
    send_char(static_cast<char>(s[sreg::backspace]));
}

// The result comes first, so that the rest of what was typed goes with the line.
void abandon_line(AcuResultCode result) {
    post_result(result);
    build_event(AcuEventType::idle);
}

void build_cmd_line() {
    while (acu_from_num() != 0) {
        const char c = take_typed_character();
        if (c == s[sreg::line_end]) {
            cmd_length = cmd_ptr;
            return start_execution(delay_to_exec);
        }
        if (c == s[sreg::backspace]) {
            erase_character();
        } else if (c == cancel_character) {
            return abandon_line(AcuResultCode::ok);
        } else if (is_printable(c)) {
            cmd_line[cmd_ptr++] = c;
            cmd_length = cmd_ptr;
            if (cmd_length > command_line_limit) return abandon_line(AcuResultCode::error);
        }
    }
}

void execute_cmd() {
    if (timer1 == 0) {
        const ParseResult result = at_parser_execute();
        if (result == ParseResult::error) at_error();
        if (result == ParseResult::end_of_line || error_occurred) st_parse = ParseStep::finish;
    }
    acu_from_clear();
}

void end_cmd_exec() {
    if (error_occurred) {
        post_result(AcuResultCode::error);
    } else if (send_ok && !at_z_command) {
        post_result(AcuResultCode::ok);
    }
    build_event(AcuEventType::idle);
}

void originate_after_line_check() {
    if (on_hk_status_timer != 0) return;
    init_call_progress(CallProgressMode::off);
    build_event(AcuEventType::originate, OriginateKind::dial_string);
}

void enter_parse_state(AcuState from) {
    state_type[AcuState::parse] = state_type[from];
    st_parse = ParseStep::prefix;
    if (acu_event.as<ParseReason>() != ParseReason::stored_line) return;
    start_execution(0);
    send_ok = false;  // the escape has said OK already
}

}  // namespace

void init_command_line() {
    cmd_length = cmd_ptr = 0;
    idle_char = 0;
    st_parse = ParseStep::prefix;
}

void store_command_line(std::string_view line) {
    cmd_length = std::min(line.size(), command_line_limit);
    std::copy_n(line.begin(), cmd_length, cmd_line.begin());
}

void parse_at_bg() {
    if (timer2 == 0) s[sreg::ring_count] = 0;
    // A line that has arrived whole starts in this pass: a fax program has only 75 ms to turn the line round.
    if (st_parse == ParseStep::prefix) cont_cmd_seq();
    if (st_parse == ParseStep::collect) build_cmd_line();
    switch (st_parse) {
    case ParseStep::prefix:
    case ParseStep::collect:
    case ParseStep::pause: return;
    case ParseStep::start:
        at_parser_reset({cmd_line.data(), cmd_length});
        st_parse = ParseStep::execute;
        [[fallthrough]];
    case ParseStep::execute: return execute_cmd();
    case ParseStep::finish: return end_cmd_exec();
    case ParseStep::return_online: return parse_to_online_wait();
    case ParseStep::line_status: return originate_after_line_check();
    }
}

void idle_chk_char() {
    while (acu_from_num() != 0) {
        idle_char = take_typed_character();
        if (to_upper(idle_char) == 'A') return build_event(AcuEventType::parse, ParseReason::command_line);
    }
}

void idle_to_parse() { enter_parse_state(AcuState::idle); }

void v8_to_parse() { enter_parse_state(sr14::originating ? AcuState::originate : AcuState::answer); }

void orig_at_parse() {
    state_type[AcuState::parse] = on_line_command ? AcuMode::online_command : AcuMode::offline;
    st_parse = ParseStep::execute;
}

void parse_to_idle() { state_type[AcuState::idle] = state_type[AcuState::parse]; }

void parse_to_v8() { acu_state = sr14::originating ? AcuState::originate : AcuState::answer; }

}  // namespace k41::controller
