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

}  // namespace

void line_autoreliable_fallback(const AutoReliable& watch) {
    const Guard guard(locks::line_interrupts);
    armed = watch;
    auto_fallback_timer = ticks(watch.seconds * 1_s);
    auto_fallback_flag = false;
}

void reset_autoreliable_fallback() { line_autoreliable_fallback({}); }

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

}  // namespace k41::controller
