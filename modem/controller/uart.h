// The virtual UART: the serial port that the controller believes it is attached to. It keeps a ring in each
// direction, the character format and the V.24 circuits. "dce" names the ring from the tty to the controller, "dte"
// the ring from the controller to the tty.
#pragma once

#include <optional>
#include <span>

#include "modem/common/types.h"

namespace k41 {

inline constexpr int uart_ring_size = 8192;

enum class UartParity : u8 { none = 0, odd = 1, even = 2, mark = 3, space = 4 };
enum class UartLine { dsr, dtr, rts, cts, carrier, ring, dte_break, dce_break };

// A put returns true when the ring was full and nothing was stored; a take from an empty ring gives 0.
bool UART_dce_to_char(u8 byte);
u8 UART_dce_from_char();
int UART_dce_from_block(std::span<u8> bytes);      // as many as it holds, under one hold of the lock; the count read
int UART_dce_to_block(std::span<const u8> bytes);  // as many as fit, under one hold of the lock; the count stored
int UART_dce_to_num();
int UART_dce_to_free();
void UART_dce_flush();

// XON and XOFF from the tty pass the queue, as on a real UART: behind a full ring they would be lost or never read.
void UART_dce_to_xchar(u8 byte);
std::optional<u8> UART_dce_from_xchar();

bool UART_dte_to_char(u8 byte);
u8 UART_dte_from_char();
// As many bytes as there are or as fit, under one hold of the lock; the count moved.
int UART_dte_to_block(std::span<const u8> bytes);
int UART_dte_from_block(std::span<u8> bytes);
int UART_dte_to_num();
int UART_dte_to_free();
int UART_dce_from_num();  // the same count as UART_dte_to_num
void UART_dte_flush();

void UART_init(u32 baud, u8 data_bits, UartParity parity, u8 stop_bits);
void UART_set_baud(u32 baud);
void UART_data_bits(u8 bits);
void UART_stop_bits(u8 bits);         // more than 2 is ignored
void UART_parity(UartParity parity);  // an unknown one is ignored
u32 UART_get_baud();
u8 UART_get_data_bits();
u8 UART_get_stop_bits();
UartParity UART_get_parity();

// Driven by the tty.
void UART_dtr_on();
void UART_dtr_off();
void UART_rts_on();
void UART_rts_off();
// Only the tests call these two: a pseudo-terminal carries no breaks, and a tty with a break line would call them.
void UART_start_dte_break();
void UART_stop_dte_break();

// Driven by the controller.
void UART_dsr_on();
void UART_dsr_off();
void UART_cts_on();
void UART_cts_off();
void UART_rlsd_on();
void UART_rlsd_off();
void UART_ring_on();
void UART_ring_off();
void UART_start_dce_break();
void UART_stop_dce_break();  // the tty reads a break as one zero byte

bool UART_line_status(UartLine line);

// Sleeps until a status line changes or a signal arrives.
void UART_msr_wait();

// The tty's side, which the tty attaches when it is registered: `send` hands the tty as much of the controller's
// output as it will take, leaving the rest in the ring; `wake` has the tty's blocked writers woken. Until then both
// do nothing.
void UART_attach_tty(void (*send)(), void (*wake)());
void send_data_to_user();
void schedule_background_event();

// The 10 ms tick; a virtual UART has nothing to time.
inline void UART_timer() {}

}  // namespace k41
