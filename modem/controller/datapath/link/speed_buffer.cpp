/*
 * Moves bytes both ways between the DTE port and the line port, at most 256 towards the host in a
 * pass. Each pass first sees whether a break from the line can go to the host. Until it goes, the
 * count in `bytes_before_line_break` caps what is copied to the host, so that later bytes cannot
 * overtake it.
 */
#include "modem/controller/datapath/link/speed_buffer.h"

#include <optional>

#include "modem/controller/datapath/ports/line_service.h"

namespace k41::controller {
namespace {

std::optional<u16> bytes_before_line_break;

bool copy_to_line() {
    const u16 count = std::min(dte_from_num(), line_to_free());
    for (u16 i = 0; i < count; ++i) line_to_char(dte_from_char());
    return count > 0;
}

bool copy_to_host() {
    std::array<u8, 256> buffer;
    const u16 room = std::min<u16>(dte_to_free(), buffer.size());

    // The line service may set the count, so the read and the subtraction must see the same one.
    // With 300 bytes ahead of a break and ample room, passes copy 256, then 44, and the next
    // passes the break.
    const Guard guard(locks::line_interrupts);
    const u16 count =
        dce_rx_buffer.read(std::span(buffer).first(std::min(room, bytes_before_line_break.value_or(room))));
    if (bytes_before_line_break) *bytes_before_line_break -= count;
    return dte_to_block(std::span(buffer).first(count)) > 0;
}

bool pass_line_break(const DataLinkParameters& parameters) {
    if (!bytes_before_line_break) return false;
    if (parameters.break_type == BreakType::in_sequence && *bytes_before_line_break > 0) return false;
    bytes_before_line_break.reset();
    if (parameters.break_type == BreakType::destructive) {
        line_to_clear();
        line_from_clear();
    }
    dte_to_break(parameters.break_type, parameters.break_length);
    return true;
}

}  // namespace

bool speed_buffer_bg(const DataLinkParameters& parameters) {
    bool moved = pass_line_break(parameters);
    moved |= copy_to_line();
    moved |= copy_to_host();
    return moved;
}

void speed_buffer_reset() { bytes_before_line_break.reset(); }
void speed_buffer_line_break() { bytes_before_line_break = line_from_num(); }

}  // namespace k41::controller
