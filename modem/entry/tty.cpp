#include "modem/entry/tty.h"

#include <algorithm>
#include <array>

#include "modem/entry/device.h"
#include "modem/services/wrappers.h"
#include "platform/errors.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace k41 {
namespace {

using platform::Termios;
using platform::Tty;
using platform::TtyRequest;
namespace error = platform::error;
namespace flag = platform::control_flag;
namespace line = platform::modem_line;

constexpr u32 fastest_baud = 115200;
constexpr u32 size_step = 0x10;  // of flag::character_size, from 5 bits up
constexpr u32 parity_flags = flag::parity | flag::odd_parity | flag::mark_space_parity;
constexpr u32 format_flags = flag::speed | flag::character_size | flag::two_stop_bits | parity_flags;

// What the tty carries for its driver. Nothing here reads the two flags: flow to and from the host never loses a byte,
// whatever termios says. They stay for a kernel whose serial helpers read a driver's CTS-flow and carrier bits.
struct PortData {
    bool cts_flow = false;
    bool check_carrier = false;
} port_data;

platform::TtyDriver driver;
SoftcoreDevice& device = softcore_device;
const SoftcorePortOps& port = softcore_device.port;

void raruzedize_background_event_handler() {
    if (device.tty) platform::wake_writers(*device.tty);
}

platform::Work background_event{raruzedize_background_event_handler};

// The UART's way to the tty.
void send_to_user() {
    int count = std::min(UART_dte_to_num(), platform::flip_room(*device.tty));
    if (count == 0) return;
    // A chunk at a time, so that the ring's lock is taken once for each and not for every byte.
    std::array<u8, 256> chunk;
    while (count > 0) {
        const auto part = std::span(chunk).first(std::min<std::size_t>(count, chunk.size()));
        std::fill(part.begin() + UART_dte_from_block(part), part.end(), 0);  // as an empty ring gives
        for (const u8 byte : part) platform::flip_insert(*device.tty, byte);
        count -= static_cast<int>(part.size());
    }
    platform::flip_push(*device.tty);
}

void wake_writers_later() { platform::schedule(background_event); }

Termios initial_termios() {
    Termios termios = platform::standard_termios();
    termios.control_flags = platform::speed_code(fastest_baud) | flag::character_size | flag::receiver_on |
                            flag::hang_up_on_close | flag::local_line;
    return termios;
}

// ---- Open and close

void detach() {
    platform::cancel(background_event);
    platform::release_pages(device.tx_page.data());
    device.tx_page = {};
    device.tty = nullptr;
}

int raruzedize_open(Tty* tty) {
    if (device.open_count++ != 0) return 0;
    tty->driver_data = &port_data;
    tty->termios = initial_termios();
    if (auto* page = static_cast<u8*>(platform::allocate_zeroed_pages(1))) {
        device.tx_page = {page, platform::page_size};
        device.tty = tty;
        if (port.open() == 0) return 0;
    }
    detach();
    --device.open_count;
    return error::bad_address;
}

void raruzedize_close(Tty*) {
    if (device.open_count == 0 || --device.open_count != 0) return;
    port.close();
    detach();
}

// ---- Data and flow control

int raruzedize_write(Tty*, const u8* bytes, int count) {
    if (count <= 0) return error::bad_address;
    int taken = 0;
    while (const int piece = std::min({count - taken, port.write_free(), static_cast<int>(device.tx_page.size())})) {
        linux_memcpy(device.tx_page.data(), bytes + taken, piece);
        taken += port.write(piece);
    }
    return taken;
}

void raruzedize_put_char(Tty*, u8 byte) { port.put_char(byte); }
void raruzedize_send_xchar(Tty*, u8 byte) { port.send_xchar(byte); }
int raruzedize_write_room(Tty*) { return port.write_free(); }
int raruzedize_chars_in_buffer(Tty*) { return port.write_pending(); }
void raruzedize_flush_buffer(Tty*) { port.write_flush(); }
void raruzedize_flush_chars(Tty*) {}
void raruzedize_break(Tty*, bool) {}
void raruzedize_stop(Tty*) { port.stop(); }
void raruzedize_start(Tty*) { port.start(); }
void raruzedize_hangup(Tty*) { port.hangup(); }

bool sends_flow_characters(const Tty* tty) { return tty->termios.input_flags & platform::input_flag::send_xoff; }

void raruzedize_throttle(Tty* tty) {
    if (sends_flow_characters(tty)) port.send_xchar(tty->termios.stop_character);
    port.rts_off();
}

// An XON that nobody asked for would enter the user's data.
void raruzedize_unthrottle(Tty* tty) {
    port.rts_on();
    if (sends_flow_characters(tty)) port.send_xchar(tty->termios.start_character);
}

void raruzedize_wait_until_sent(Tty*, u32 timeout) {
    const platform::Jiffies start = platform::jiffies();
    while (port.write_pending() != 0 && !platform::signal_pending()) {
        if (timeout != 0 && platform::jiffies() - start >= timeout) return;
        platform::sleep(1);
    }
}

// ---- Line settings

// In the order of UartParity.
constexpr u32 parity_settings[] = {
    0,
    flag::parity | flag::odd_parity,
    flag::parity,
    flag::parity | flag::mark_space_parity | flag::odd_parity,
    flag::parity | flag::mark_space_parity,
};

UartParity parity_of(u32 flags) {
    if (!(flags & flag::parity)) return UartParity::none;
    return static_cast<UartParity>(std::ranges::find(parity_settings, flags & parity_flags) - parity_settings);
}

void raruzedize_set_termios(Tty* tty, const Termios* old) {
    if (!tty) return platform::log("raruzedize_set_termios:set termios  null ptty\n");
    auto* data = static_cast<PortData*>(tty->driver_data);
    if (!data) return platform::log("raruzedize_set_termios:set termios null driver data\n");

    const u32 flags = tty->termios.control_flags;
    data->cts_flow = flags & flag::hardware_flow;
    data->check_carrier = !(flags & flag::local_line);
    if (old && ((old->control_flags ^ flags) & format_flags) == 0) return;
    port.set_char({.baud = platform::baud_rate(tty->termios),
                   .data_bits = static_cast<u8>(5 + (flags & flag::character_size) / size_step),
                   .parity = parity_of(flags),
                   .stop_bits = static_cast<u8>(flags & flag::two_stop_bits ? 2 : 1)});
}

// A new line discipline starts from what the UART really has.
void raruzedize_set_ldisc(Tty* tty) {
    const CharacterFormat format = port.get_char();
    const bool has_code = format.baud == 0 || (format.baud < fastest_baud && platform::speed_code(format.baud) != 0);
    u32 flags = tty->termios.control_flags & ~format_flags;
    flags |= platform::speed_code(has_code ? format.baud : fastest_baud);
    if (format.data_bits >= 6 && format.data_bits <= 8) flags |= (format.data_bits - 5) * size_step;
    flags |= parity_settings[raw(format.parity)];
    if (format.stop_bits == 2) flags |= flag::two_stop_bits;
    tty->termios.control_flags = flags;
}

// ---- Modem control

int change_lines(TtyRequest request, const void* argument) {
    u32 named = 0;
    if (!platform::copy_from_user(&named, argument, sizeof named)) return error::bad_address;
    const u32 raised = request == TtyRequest::drop_lines ? 0 : named;
    const u32 dropped = request == TtyRequest::drop_lines ? named : request == TtyRequest::set_lines ? ~named : 0;
    if (raised & line::rts) port.rts_on();
    if (dropped & line::rts) port.rts_off();
    if (raised & line::dtr) port.dtr_on();
    if (dropped & line::dtr) port.dtr_off();
    return 0;
}

int wait_for_lines(u32 wanted) {
    constexpr u32 status_lines = line::ring | line::dsr | line::carrier | line::cts;
    const u32 before = port.line_status();
    for (;;) {
        port.msr_wait();
        if (platform::signal_pending()) return error::restart;
        const u32 changed = (port.line_status() ^ before) & status_lines;
        if (changed == 0) return error::io;
        if (changed & wanted) return 0;
    }
}

int raruzedize_ioctl(Tty*, TtyRequest request, std::uintptr_t argument) {
    auto* const user_word = reinterpret_cast<void*>(argument);
    switch (request) {
    case TtyRequest::get_lines: {
        if (device.open_count == 0) return error::no_device;
        const u32 lines = port.line_status();
        return platform::copy_to_user(user_word, &lines, sizeof lines) ? 0 : error::bad_address;
    }
    case TtyRequest::raise_lines:
    case TtyRequest::drop_lines:
    case TtyRequest::set_lines: return device.open_count == 0 ? error::no_device : change_lines(request, user_word);
    case TtyRequest::wait_for_lines: return wait_for_lines(static_cast<u32>(argument));

    // Programs that set up serial ports insist on these; there is no UART for them to set up.
    case TtyRequest::get_serial_info:
    case TtyRequest::set_serial_info:
    case TtyRequest::configure_serial:
    case TtyRequest::get_wild_cards:
    case TtyRequest::set_wild_cards:
    case TtyRequest::get_serial_struct:
    case TtyRequest::get_line_status:
    case TtyRequest::get_interrupt_counts: return 0;
    }
    return error::unknown_ioctl;
}

constexpr platform::TtyOperations operations = {
    .open = raruzedize_open,
    .close = raruzedize_close,
    .write = raruzedize_write,
    .put_char = raruzedize_put_char,
    .flush_chars = raruzedize_flush_chars,
    .write_room = raruzedize_write_room,
    .chars_in_buffer = raruzedize_chars_in_buffer,
    .ioctl = raruzedize_ioctl,
    .set_termios = raruzedize_set_termios,
    .throttle = raruzedize_throttle,
    .unthrottle = raruzedize_unthrottle,
    .stop = raruzedize_stop,
    .start = raruzedize_start,
    .hangup = raruzedize_hangup,
    .break_control = raruzedize_break,
    .flush_buffer = raruzedize_flush_buffer,
    .set_ldisc = raruzedize_set_ldisc,
    .wait_until_sent = raruzedize_wait_until_sent,
    .send_xchar = raruzedize_send_xchar,
};

}  // namespace

int raruzedize_register_tty() {
    UART_attach_tty(send_to_user, wake_writers_later);
    driver = {
        .magic = platform::TtyDriver::valid,
        .driver_name = "raruzedize",
        .device_name = "K41",
        .major = 240,
        .first_minor = 1,
        .lines = 1,
        .type = platform::TtyDriver::Type::serial,
        .real_raw = true,
        .initial_termios = initial_termios(),
        .operations = &operations,
    };
    const int result = platform::register_tty_driver(driver);
    if (result != 0) platform::log("raruzedize_register_tty() cant register tty,rc=%x\n", result);
    return result;
}

void raruzedize_unregister_tty() { platform::unregister_tty_driver(driver); }

}  // namespace k41
