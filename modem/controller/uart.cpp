#include "modem/controller/uart.h"

#include <array>
#include <utility>

#include "modem/common/ring.h"
#include "modem/controller/controller_glue.h"
#include "modem/services/locks.h"
#include "platform/sync.h"

namespace k41 {
namespace {

using UartRing = Ring<u8, uart_ring_size>;

struct VirtualUart {
    u32 baud = 0;
    u8 data_bits = 0;
    u8 stop_bits = 0;
    UartParity parity = UartParity::none;
    std::array<bool, raw(UartLine::dce_break) + 1> lines{};
    UartRing from_tty, to_tty;
    std::optional<u8> flow_character;
    platform::WaitQueue status_changed;
};

constinit VirtualUart uart;

struct TtySide {
    void (*send)() = nullptr;
    void (*wake)() = nullptr;
};

constinit TtySide tty;

bool put(UartRing& ring, const NamedLock& lock, u8 byte) {
    const Guard guard(lock);
    return !ring.push(byte);
}

u8 take(UartRing& ring, const NamedLock& lock) {
    const Guard guard(lock);
    return ring.pop();
}

// True if that was a change.
bool drive(UartLine line, bool on) { return std::exchange(uart.lines[raw(line)], on) != on; }

bool drive_status(UartLine line, bool on) {
    const bool changed = drive(line, on);
    if (changed) platform::wake_all(uart.status_changed);
    return changed;
}

}  // namespace

bool UART_dce_to_char(u8 byte) { return put(uart.from_tty, locks::PortQIn, byte); }
u8 UART_dce_from_char() { return take(uart.from_tty, locks::PortQIn); }

int UART_dce_from_block(std::span<u8> bytes) {
    const Guard guard(locks::PortQIn);
    return uart.from_tty.read(bytes);
}

int UART_dce_to_block(std::span<const u8> bytes) {
    const Guard guard(locks::PortQIn);
    return uart.from_tty.write(bytes);
}
int UART_dce_to_num() { return uart.from_tty.size(); }
int UART_dce_to_free() { return uart.from_tty.room(); }

void UART_dce_flush() {
    const Guard guard(locks::PortQIn);
    uart.from_tty.clear();
}

void UART_dce_to_xchar(u8 byte) {
    const Guard guard(locks::PortQIn);
    uart.flow_character = byte;
}

std::optional<u8> UART_dce_from_xchar() {
    if (!uart.flow_character) return std::nullopt;
    const Guard guard(locks::PortQIn);
    return std::exchange(uart.flow_character, std::nullopt);
}

bool UART_dte_to_char(u8 byte) { return put(uart.to_tty, locks::PortQOut, byte); }
u8 UART_dte_from_char() { return take(uart.to_tty, locks::PortQOut); }

int UART_dte_to_block(std::span<const u8> bytes) {
    const Guard guard(locks::PortQOut);
    return uart.to_tty.write(bytes);
}

int UART_dte_from_block(std::span<u8> bytes) {
    const Guard guard(locks::PortQOut);
    return uart.to_tty.read(bytes);
}
int UART_dte_to_num() { return uart.to_tty.size(); }
int UART_dte_to_free() { return uart.to_tty.room(); }
int UART_dce_from_num() { return UART_dte_to_num(); }

void UART_dte_flush() {
    const Guard guard(locks::PortQOut);
    uart.to_tty.clear();
}

void UART_init(u32 baud, u8 data_bits, UartParity parity, u8 stop_bits) {
    UART_set_baud(baud);
    UART_data_bits(data_bits);
    UART_parity(parity);
    UART_stop_bits(stop_bits);
    for (const UartLine line : {UartLine::dte_break, UartLine::dce_break, UartLine::ring}) drive(line, false);
    UART_dce_flush();
    UART_dte_flush();
    UART_dce_from_xchar();
    UART_dtr_off();
    UART_rts_off();
    UART_dsr_off();
    UART_cts_off();
    UART_rlsd_off();
}

void UART_set_baud(u32 baud) { uart.baud = baud; }
void UART_data_bits(u8 bits) { uart.data_bits = bits; }

void UART_stop_bits(u8 bits) {
    if (bits <= 2) uart.stop_bits = bits;
}

void UART_parity(UartParity parity) {
    if (parity <= UartParity::space) uart.parity = parity;
}

u32 UART_get_baud() { return uart.baud; }
u8 UART_get_data_bits() { return uart.data_bits; }
u8 UART_get_stop_bits() { return uart.stop_bits; }
UartParity UART_get_parity() { return uart.parity; }

void UART_dtr_on() { drive(UartLine::dtr, true); }

void UART_dtr_off() {
    if (drive_status(UartLine::dtr, false)) clm_external_int();
}

void UART_rts_on() {
    if (drive(UartLine::rts, true)) clm_external_int();
}

void UART_rts_off() {
    if (drive(UartLine::rts, false)) clm_external_int();
}

void UART_start_dte_break() { drive(UartLine::dte_break, true); }
void UART_stop_dte_break() { drive(UartLine::dte_break, false); }

void UART_cts_on() {
    if (drive_status(UartLine::cts, true)) schedule_background_event();
}

void UART_cts_off() { drive_status(UartLine::cts, false); }
void UART_dsr_on() { drive_status(UartLine::dsr, true); }
void UART_dsr_off() { drive_status(UartLine::dsr, false); }
void UART_rlsd_on() { drive_status(UartLine::carrier, true); }
void UART_rlsd_off() { drive_status(UartLine::carrier, false); }
void UART_ring_on() { drive_status(UartLine::ring, true); }
void UART_ring_off() { drive_status(UartLine::ring, false); }
void UART_start_dce_break() { drive(UartLine::dce_break, true); }

void UART_stop_dce_break() {
    drive(UartLine::dce_break, false);
    UART_dte_to_char(0);
}

bool UART_line_status(UartLine line) {
    return static_cast<std::size_t>(line) < uart.lines.size() && uart.lines[raw(line)];
}
void UART_msr_wait() { platform::sleep_on(uart.status_changed); }

void UART_attach_tty(void (*send)(), void (*wake)()) { tty = {send, wake}; }

void send_data_to_user() {
    if (tty.send) tty.send();
}

void schedule_background_event() {
    if (tty.wake) tty.wake();
}

}  // namespace k41
