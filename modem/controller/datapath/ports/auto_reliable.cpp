// The auto-reliable fall-back. While a protocol is being started, the line port watches for signs that the far end has
// none: time passing, a fall-back character, or 200 characters that make no frame.
#include "modem/common/duration.h"
#include "modem/controller/datapath/ports/line_service.h"
#include "modem/controller/task/modem_task.h"

namespace k41::controller {
namespace {

constexpr u16 characters_to_buffer = 200;
constexpr u8 without_parity = 0x7F;

AutoReliable armed;
i32 auto_fallback_timer = 0;  // ticks
bool auto_fallback_flag = false;

void watch_for(const AutoReliable& watch, bool forget_gathered) {
    const Guard guard(locks::line_interrupts);
    if (forget_gathered) dce_rx_buffer.clear();
    armed = watch;
    auto_fallback_timer = ticks(watch.seconds * 1_s);
    auto_fallback_flag = false;
}

}  // namespace

// What was gathered for an earlier watch is not the far end's data: it is the frames of a protocol that did answer, or
// the patterns of a detection that has decided.
void line_autoreliable_fallback(const AutoReliable& watch) { watch_for(watch, true); }
void reset_autoreliable_fallback() { watch_for({}, true); }

// Going on without error control keeps what was gathered, which is then the far end's data.
void stop_autoreliable_fallback() { watch_for({}, false); }

bool auto_fallback_takes(u8 octet, bool inside_frame) {
    if (armed.flags & fall_back_on_200_characters) {
        dce_rx_buffer.push(octet);
        if (dce_rx_buffer.size() >= characters_to_buffer) auto_fallback_flag = true;
    }
    if (!(armed.flags & fall_back_on_character) || inside_frame) return false;
    if (((octet ^ armed.character) & without_parity) != 0) return false;
    auto_fallback_flag = true;
    return true;
}

void auto_fallback_tick() {
    if (auto_fallback_timer == 0 || modem_status == PumpStatus::retraining) return;
    if (--auto_fallback_timer == 0) auto_fallback_flag = true;
}

bool auto_fallback_due() { return auto_fallback_flag; }

bool autoreliable_fallback_armed() { return armed.seconds != 0 || armed.flags != 0; }

}  // namespace k41::controller
