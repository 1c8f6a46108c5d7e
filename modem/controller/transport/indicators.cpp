/*
 * Drives and reads the modem-status lines through the UART, with CTS also shown on its indicator.
 */
#include "modem/controller/transport/indicators.h"

#include "modem/controller/uart.h"

namespace k41::controller {

void set_dte_cts(bool on) {
    // The UART is touched only when the level changes, but the indicator bit is refreshed on every
    // call.
    if (on != get_dte_CTS_status()) on ? UART_cts_on() : UART_cts_off();
    ModemLed(on, led::cts);
}

void set_dte_dsr(bool on) { on ? UART_dsr_on() : UART_dsr_off(); }
void set_dte_ri(bool on) { on ? UART_ring_on() : UART_ring_off(); }
void set_dte_rlsd(bool on) { on ? UART_rlsd_on() : UART_rlsd_off(); }

bool get_dte_CTS_status() { return UART_line_status(UartLine::cts); }
bool get_dte_RTS_status() { return UART_line_status(UartLine::rts); }
bool get_dte_DTR_status() { return UART_line_status(UartLine::dtr); }

}  // namespace k41::controller
