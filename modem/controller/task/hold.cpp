/*
 * Runs modem-on-hold as a state machine: each call of MOHBackground acts on the current MOHState
 * and returns. Events arrive as flags in MOHStatus, some of them set by hold_event_reported from
 * the interrupt, and the states wait on them. A received message passes through MOHRx to
 * act_on_message, which either chooses the next state or leaves an answer in MOHTx for
 * send_message. An exchange that ends in a reconnection, a drop or a retrain finishes with
 * MOHInit, which clears the flags.
 */
#include "modem/controller/task/hold.h"

#include <utility>

#include "modem/common/bytes.h"
#include "modem/controller/at/answer.h"
#include "modem/controller/at/originate.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/settings.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/commands/v92.h"
#include "modem/controller/line/call_waiting.h"
#include "modem/controller/task/modem_task.h"
#include "modem/controller/task/quick_connect.h"
#include "modem/controller/transport/command.h"
#include "modem/controller/transport/pump_commands.h"
#include "modem/controller/transport/pump_reset.h"

namespace k41::controller {
namespace {

// V.92 8.9.2. A message is its type in the low nibble and a parameter, bit-reversed, in the high one.
enum class MessageType : u8 { cleardown = 9, granted, fast_reconnect, request, cleardown_ack, denied };

constexpr MessageType type_of(u8 message) { return static_cast<MessageType>(message & 0x0F); }
constexpr u8 parameter_of(u8 message) { return reverse_bits(message >> 4, 4); }
// The timeout code travels with its four bits reversed: code 3 (0011) becomes 1100, so the octet
// is 0xCA, and parameter_of turns it back into 3, which is 30 s in hold_times. Four bits cannot
// index past the sixteen entries there; codes 13 to 15 have no initialiser and are therefore 0, no
// limit.
constexpr u8 grant(u8 timeout_code) { return reverse_bits(timeout_code, 4) << 4 | raw(MessageType::granted); }

// A message without a parameter repeats its type.
constexpr u8 message(MessageType type) { return raw(type) << 4 | raw(type); }

// In seconds, by timeout code; 0 is no limit.
constexpr std::array<u16, 16> hold_times = {0, 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960};
constexpr u8 hold_denied = 0;
constexpr u16 answer_wait_s = 15, answer_tone_wait_s = 2;

u16 MOHHoldTime = 0;

// Skips the idle state, so the answer goes out on the next pass without waiting for CWCIDState to
// be at listen.
void reply(u8 answer) {
    MOHTx = answer;
    MOHState = HoldState::send;
}

void stop_modulation(CallProgressMode listening) {
    send_pump_init(PumpInit::light);
    init_call_progress(listening);
}

void request_granted(u8 timeout_code) {
    MOHHoldTime = hold_times[timeout_code];
    report_plus_PMHR_status(timeout_code);
    stop_modulation(CallProgressMode::handshake);
    // Cleared before the state is entered, since held_by_far_end leaves as soon as the flag is
    // set; an earlier ATO would otherwise end the hold at once.
    MOHStatus.ato_received = false;
    MOHStatus.on_hold = true;
    MOHState = HoldState::held_by_far_end;
}

void act_on_message(u8 received) {
    MOHStatus.message_received = MOHStatus.awaiting_answer = false;
    switch (type_of(received)) {
    case MessageType::cleardown: return reply(message(MessageType::cleardown_ack));
    case MessageType::granted: return request_granted(parameter_of(received));
    case MessageType::request:
        return reply(V92_MOH_timeout == hold_denied ? message(MessageType::denied) : grant(V92_MOH_timeout));
    case MessageType::denied: report_plus_PMHR_status(hold_denied); return reply(message(MessageType::fast_reconnect));
    case MessageType::fast_reconnect:
        // No limit: on_hold tests MOHHoldTime as well as MOHTimer, so a 0 here keeps the wait from
        // timing out.
        MOHHoldTime = 0;
        MOHState = HoldState::go_on_hold;
        return;
    case MessageType::cleardown_ack: MOHState = HoldState::give_up; return;
    }
    // A type outside the enumeration, such as a low nibble of 0 to 8, is ignored.
    MOHState = HoldState::idle;
}

void send_message(u8 sent) {
    CWCIDStatus.detection_enabled = false;
    send_pkt_to_dsp(Command(DpCommandId::hold_tx_data, {sent, 0}));
    // Covers messages that expect no reply as well: if the pump does not report the end of a
    // grant, the 15 s run out and give_up_waiting leaves granted_to_far_end.
    MOHTimer = answer_wait_s;
    MOHStatus.awaiting_answer = true;
    switch (type_of(sent)) {
    case MessageType::granted:
        MOHHoldTime = hold_times[parameter_of(sent)];
        MOHState = HoldState::granted_to_far_end;
        break;
    case MessageType::fast_reconnect: MOHState = HoldState::fast_reconnect_sent; break;
    case MessageType::cleardown_ack: MOHState = HoldState::clearing_down; break;
    default: MOHState = HoldState::idle;
    }
}

// The modem that waits sends ANSam, so it takes the answerer's part in the next handshake.
void wait_for_far_end() {
    stop_modulation(CallProgressMode::dialling);
    sr14::originating = false;
    FRStatus.reconnecting = MOHStatus.on_hold = true;
    // Must be off before MOHTimer takes the hold time. MOHBackground would otherwise take the end
    // of the hold, or straight away a hold time of 0, for an unanswered message, and would retrain
    // instead of giving up the call.
    MOHStatus.awaiting_answer = false;
    answ_init_modem();
    MOHTimer = MOHHoldTime;
    MOHState = HoldState::on_hold;
}

void call_back() {
    stop_modulation(CallProgressMode::handshake);
    sr14::originating = true;
    FRStatus.reconnecting = true;
    MOHStatus.on_hold = MOHStatus.awaiting_answer = false;
    orig_init_modem();
}

// With no answer tone, the exchange must still have us on the other call.
void flash_back_unless_answered() {
    const CallProgressCode heard = read_dsp_call_progress_reg();
    if (heard == CallProgressCode::tones || heard == CallProgressCode::on_hook) {
        if (MOHTimer != 0) return;
        hookflash();
        call_back();
    }
    // Reached at once when anything else is heard, or after the flash and the second call_back,
    // which is not repeated.
    MOHInit();
}

void give_up_waiting() {
    if (MOHStatus.host_asked) report_plus_PMHR_status(hold_denied);
    MOHStatus.awaiting_answer = false;
    MOHState = HoldState::no_answer;
}

void when(bool condition, HoldState next) {
    if (condition) MOHState = next;
}

}  // namespace

void MOHInit() {
    MOHState = HoldState::idle;
    MOHStatus = {};
    MOHRx = MOHTx = 0;
    MOHTimer = 0;
}

void MOHRequest() {
    MOHTx = message(MessageType::request);
    MOHStatus.host_asked = true;
}

void MOHBackground() {
    using enum HoldState;
    if (MOHStatus.awaiting_answer && MOHTimer == 0) give_up_waiting();
    switch (MOHState) {
    case idle:
        when(MOHTx != 0 && CWCIDState == CallWaitingState::listen, send);
        // Tested last so that a received message wins over one of ours; a reply to it then
        // replaces the request still waiting in MOHTx.
        return when(MOHStatus.message_received, message_received);
    case message_received: return act_on_message(std::exchange(MOHRx, 0));
    case send: return send_message(std::exchange(MOHTx, 0));
    case granted_to_far_end: return when(MOHStatus.sequence_ended, go_on_hold);
    case go_on_hold: return wait_for_far_end();
    case clearing_down: return when(MOHStatus.sequence_ended, give_up);
    case on_hold:
        if (MOHStatus.far_end_returned) return MOHInit();
        return when(MOHHoldTime != 0 && MOHTimer == 0, give_up);
    case held_by_far_end: return when(MOHStatus.ato_received, come_back);
    case fast_reconnect_sent: return when(MOHStatus.answer_tone_heard, come_back);
    case come_back:
        call_back();
        MOHTimer = answer_tone_wait_s;
        MOHState = flash_back;
        return;
    case flash_back: return flash_back_unless_answered();
    case give_up: mt_drop(false); return MOHInit();
    case no_answer: send_pkt_to_dsp(Command(DpCommandId::v92_control, {raw(V92Control::retrain), 0})); return MOHInit();
    }
}

void hold_event_reported(V92InfoKind kind, u8 value) {
    if (kind == V92InfoKind::mh_received) {
        MOHRx = value;
        MOHStatus.message_received = true;
    } else if (kind <= V92InfoKind::hold_ended) {
        // Relies on the order of V92InfoKind: the kinds up to hold_ended, apart from mh_received
        // above, count as the end of a sequence.
        MOHStatus.sequence_ended = true;
    } else if (kind == V92InfoKind::answer_tone) {
        MOHStatus.answer_tone_heard = true;
    }
}

}  // namespace k41::controller
