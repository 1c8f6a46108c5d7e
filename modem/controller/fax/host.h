// The fax engines' way to the host: through the DTE port while they have the terminal, else through the ACU's.
#pragma once

#include <string_view>

#include "modem/common/types.h"

namespace k41::controller {

namespace host_char {
inline constexpr u8 xon = 0x11;    // DC1
inline constexpr u8 ready = 0x12;  // DC2
inline constexpr u8 xoff = 0x13;   // DC3
inline constexpr u8 cancel = 0x18;
}  // namespace host_char

// These wait for a host that is slow, but not for one that has stopped reading.
void write_to_host(std::string_view text);
void write_dle_command(u8 command);
void write_connect();
void drain_to_host();

// Page and frame data, shielded. The caller looks for room first.
bool host_has_room();
void write_data_to_host(u8 byte);

}  // namespace k41::controller
