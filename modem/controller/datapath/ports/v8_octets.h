// The line port in V.8 start-up: sends the V.8 control's messages, and picks CI, CM, JM and CJ out of what arrives.
#pragma once

#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41::controller {

enum class V8RxState : u8 { waiting, ci_seen, collecting, comparing, complete, counting_cj, cj_seen, off };

// The sync octets of V.8's messages, without their start and stop bits. CJ is three zero octets.
inline constexpr u8 ci_sync = 0x00, menu_sync = 0xE0;
inline constexpr u8 cj_octet = 0x00, cj_length = 3;

// CI heard this often is a caller's call indicator.
inline constexpr u8 ci_syncs_needed = 3;

// The CM or JM received twice alike: from its sync octet 0xE0, cut to nine octets, and closed by a zero.
extern std::array<u8, 10> V8_rx_msg;
extern u8 V8_rx_msg_size;
extern bool CM_JM_received;
extern u8 ci_count;
extern u8 CJ_received_count;
extern std::array<u8, 4> FRRxBuffer;  // the last octets seen while watching for quick connect, oldest first

void set_v8_rx_isr_state(V8RxState state);

// Sends up to 32 octets, once or until cleared.
void v8_line_to_block(std::span<const u8> message, bool repeat);
bool v8_line_to_tx_last_packet_was_sent();
void v8_line_to_tx_clear();
void v8_line_to_rx_clear();

}  // namespace k41::controller
