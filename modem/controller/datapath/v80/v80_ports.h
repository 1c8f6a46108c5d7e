// Where V.80 joins the two ports.
#pragma once

#include "modem/controller/datapath/ports/line_service.h"

namespace k41::controller {

// The DTE port's part.
bool dte_store_from_host(std::span<const u8> bytes);  // all of them, or none and false
u16 dte_from_block_peek(std::span<u8> bytes);

// The host side.
bool dte_v80_rx(u8 octet);
void V80_rcv_escape();  // timer context

// The line side.
void v80_tx_int(TxChunk& chunk);
void v80_rx_int(const RxChunk& chunk);
LineFraming v80_framing();
std::array<u8, 3> v80_framer_options();  // what the framing command carries after the mode

}  // namespace k41::controller
