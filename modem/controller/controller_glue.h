// Starts and stops the controller with the port, and runs its background pass.
#pragma once

namespace k41 {

void clm_configure();
void clm_initialize();
void clm_terminate();

// One pass: output to the tty, the controller's work, input from the tty, output to the UART.
void clm_bg();

// The 10 ms tick, in timer context: it counts time for the line services and the AT unit's timers.
void clm_tick();

// Moves what the tty has written to whichever port is listening, and serves a change of DTR or RTS.
void clm_rx_int();

// Moves the active port's output into the virtual UART.
void clm_tx_int();

// DTR or RTS has changed.
void clm_external_int();

}  // namespace k41
