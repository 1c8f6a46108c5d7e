// A page as the host receives it (T.32 8.3.4): CONNECT, the host's go-ahead, shielded data, DLE ETX.
#pragma once

#include "modem/common/types.h"

namespace k41::controller {

void open_host_page();
void close_host_page();  // nothing if none is open

enum class HostState : u8 { not_ready, ready, cancelled };

// Reads what the host has sent. One that asks is told `fill_level`, from 0 to 9. DC2 is the go-ahead, and DC1 too
// unless `only_DC2`.
HostState poll_receiving_host(unsigned fill_level, bool only_DC2 = false);

void write_page_byte(u8 line_byte);  // needs host_has_room

}  // namespace k41::controller
