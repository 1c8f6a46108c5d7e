// A page as the host sends it: shielded data with in-band commands (T.32 8.3.3), the last of which ends it.
#pragma once

#include <array>
#include <optional>

#include "modem/common/types.h"

namespace k41::controller {

// Six EOL codes, first bit in bit 0.
inline constexpr std::array<u8, 9> rtc_bytes = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};

void invite_host_page();  // CONNECT and XON

// The next byte in the line's bit order; nothing when the host is behind, or has ended the page. `buffer_room` is
// what a host that asks is told.
std::optional<u8> read_host_page(u16 buffer_room);

// Then fax2.post_page holds the message.
bool host_page_has_ended();

}  // namespace k41::controller
