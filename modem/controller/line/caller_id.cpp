// Reception: what starts it, and the collecting of the message from the line port.
#include "modem/controller/line/caller_id.h"

#include <algorithm>

#include "modem/common/duration.h"
#include "modem/controller/at/registers.h"
#include "modem/controller/at/timers.h"
#include "modem/controller/datapath/ports/line_port.h"
#include "modem/controller/transport/audio_path.h"
#include "modem/controller/transport/pump_reset.h"
#include "modem/controller/transport/relays.h"

namespace k41::controller {
namespace {

constexpr Duration longest_wait = 2550_ms;
constexpr Duration longest_fsk_message = 1_s;
constexpr Duration longest_dtmf_message = 2_s;

// A reversal or a burst this soon after another, or after a ring, belongs to the same call.
constexpr Duration same_call_time = 8_s;

void start_receiver() {
    dp_set_hardware_state(AudioState::caller_id);
    dp_config_caller_id(CidRelayCommand::on);
    line_init(LineIsrMode::receive_only);
    // Without this load the wait would have no limit of its own: wait_for_data gives up once the
    // timer is zero and no byte has come.
    caller_id_timer = ticks(longest_wait);
    caller_id_state = CallerIdState::wait_for_data;
}

// Needs at least one received byte, which acu_caller_id_bg checks first. With fsk_or_dtmf that
// byte is taken as the announcement and kept out of the message. Afterwards caller_id_format names
// the form found, and format_CID_msg relies on it.
void start_message() {
    // Where both forms are in use, the pump announces which it has found.
    constexpr u8 dtmf_follows = 0xFF;
    if (caller_id_format == CallerIdFormat::fsk_or_dtmf)
        caller_id_format = line_from_char() == dtmf_follows ? CallerIdFormat::dtmf : CallerIdFormat::fsk;
    caller_id_timer = ticks(caller_id_format == CallerIdFormat::dtmf ? longest_dtmf_message : longest_fsk_message);
    // The previous message is dropped here and not when the receiver starts, so a reception that
    // gets no data leaves it in place.
    caller_id_buffer = {};
    caller_id_state = CallerIdState::collect;
}

// An FSK message is not searched for its end, so collecting runs its full second. A DTMF message
// ends at the first end code or after two seconds.
bool message_is_complete() {
    const auto is_end_code = [](u8 key) { return key == 'C' || key == '#' || key == 'F'; };  // the pump writes # as F
    return caller_id_timer == 0 ||
           (caller_id_format == CallerIdFormat::dtmf && std::ranges::any_of(caller_id_buffer.received(), is_end_code));
}

// The countdown is reloaded even when nothing starts, so the eight seconds run from the latest
// event. With events at 0, 5 and 12 s, the first starts reception, the second finds 3 s left and
// the third 1 s, so neither starts another.
void start_unless_same_call(CallerIdTrigger trigger, u16& countdown) {
    if (countdown == 0 && DevPowerState != PumpPowerMode::d1) start_caller_id_reception(trigger);
    countdown = ticks(same_call_time);
}

}  // namespace

void acu_caller_id_bg() {
    switch (caller_id_state) {
    case CallerIdState::idle: break;
    case CallerIdState::start: start_receiver(); break;
    case CallerIdState::wait_for_data:
        if (line_from_num() != 0)
            start_message();
        else if (caller_id_timer == 0)
            caller_id_state = CallerIdState::finish;
        break;
    case CallerIdState::collect:
        collect_caller_id_bytes();
        if (message_is_complete()) caller_id_state = CallerIdState::present;
        break;
    case CallerIdState::present:
        format_CID_msg(voice_caller_id);
        caller_id_state = CallerIdState::finish;
        break;
    case CallerIdState::finish: finish_caller_id_reception(); break;
    }
}

void collect_caller_id_bytes() {
    while (line_from_num() != 0) caller_id_buffer.append(line_from_char());
}

void finish_caller_id_reception() {
    if (caller_id_state == CallerIdState::idle) return;
    set_cid_relay(false);
    dp_config_caller_id(CidRelayCommand::off);
    line_isr_mode = LineIsrMode::async_mnp;
    caller_id_state = CallerIdState::idle;
}

void start_caller_id_reception(CallerIdTrigger trigger) {
    if (voice_caller_id != CallerIdReport::off && wwh.flags.caller_id_follows(trigger))
        caller_id_state = CallerIdState::start;
}

// Where the identity follows the first ring, S1 at 0 starts reception and S1 at 1 ends it. Where
// it comes before the ring, the first ring already ends it. Going to finish skips present, so a
// message still being collected is not shown.
void caller_id_ring_counted() {
    time_between_reversals = time_between_ringbursts = ticks(same_call_time);
    const u8 earlier_rings = s[sreg::ring_count];
    if (earlier_rings == 0 && wwh.flags.caller_id_follows(CallerIdTrigger::first_ring))
        start_caller_id_reception(CallerIdTrigger::first_ring);
    else if (earlier_rings <= 1 && caller_id_state != CallerIdState::idle)
        caller_id_state = CallerIdState::finish;
}

void caller_id_polarity_reversed() {
    start_unless_same_call(CallerIdTrigger::polarity_reversal, time_between_reversals);
}

void BurstRingDetected() { start_unless_same_call(CallerIdTrigger::ring_burst, time_between_ringbursts); }

}  // namespace k41::controller
