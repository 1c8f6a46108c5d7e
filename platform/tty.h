// The tty core: what a serial driver registers, the line settings, and the way received bytes go up.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)
namespace platform {

namespace control_flag {
inline constexpr std::uint32_t speed = 0x100F;
inline constexpr std::uint32_t character_size = 0x30;  // 5 to 8 bits, in steps of 0x10
inline constexpr std::uint32_t two_stop_bits = 0x40;
inline constexpr std::uint32_t receiver_on = 0x80;
inline constexpr std::uint32_t parity = 0x100;
inline constexpr std::uint32_t odd_parity = 0x200;
inline constexpr std::uint32_t hang_up_on_close = 0x400;
inline constexpr std::uint32_t local_line = 0x800;
inline constexpr std::uint32_t mark_space_parity = 0x40000000;
inline constexpr std::uint32_t hardware_flow = 0x80000000;
}  // namespace control_flag

namespace input_flag {
inline constexpr std::uint32_t obey_xoff = 0x400;
inline constexpr std::uint32_t send_xoff = 0x1000;
}  // namespace input_flag

namespace modem_line {
inline constexpr std::uint32_t dtr = 0x002, rts = 0x004, cts = 0x020, carrier = 0x040, ring = 0x080, dsr = 0x100;
}

struct Termios {
    std::uint32_t input_flags;
    std::uint32_t control_flags;
    std::uint8_t start_character, stop_character;

    bool operator==(const Termios&) const = default;
};

Termios standard_termios();

// Between a speed in bit/s and its code in the control flags. A speed without a code gives 0.
std::uint32_t baud_rate(const Termios& termios);
std::uint32_t speed_code(std::uint32_t baud);

enum class TtyRequest : std::uint32_t {
    get_lines = 0x5415,
    raise_lines = 0x5416,
    drop_lines = 0x5417,
    set_lines = 0x5418,
    get_serial_info = 0x541E,
    set_serial_info = 0x541F,
    configure_serial = 0x5453,
    get_wild_cards = 0x5454,
    set_wild_cards = 0x5455,
    get_serial_struct = 0x5458,
    get_line_status = 0x5459,
    wait_for_lines = 0x545C,
    get_interrupt_counts = 0x545D,
};

struct Tty {
    Termios termios;
    void* driver_data;
};

struct TtyOperations {
    int (*open)(Tty* tty);
    void (*close)(Tty* tty);
    int (*write)(Tty* tty, const std::uint8_t* bytes, int count);
    void (*put_char)(Tty* tty, std::uint8_t byte);
    void (*flush_chars)(Tty* tty);
    int (*write_room)(Tty* tty);
    int (*chars_in_buffer)(Tty* tty);
    int (*ioctl)(Tty* tty, TtyRequest request, std::uintptr_t argument);
    void (*set_termios)(Tty* tty, const Termios* old);
    void (*throttle)(Tty* tty);
    void (*unthrottle)(Tty* tty);
    void (*stop)(Tty* tty);
    void (*start)(Tty* tty);
    void (*hangup)(Tty* tty);
    void (*break_control)(Tty* tty, bool on);
    void (*flush_buffer)(Tty* tty);
    void (*set_ldisc)(Tty* tty);
    void (*wait_until_sent)(Tty* tty, std::uint32_t timeout_jiffies);
    void (*send_xchar)(Tty* tty, std::uint8_t byte);
};

struct TtyDriver {
    static constexpr int valid = 0x5402;
    enum class Type { console, serial };

    int magic;
    const char* driver_name;
    const char* device_name;
    int major, first_minor, lines;
    Type type;
    bool real_raw;  // the driver reports no parity errors or breaks of its own
    Termios initial_termios;
    const TtyOperations* operations;
};

// The kernel keeps the registering module loaded while one of its ports is open. Returns 0 or an error.
int register_tty_driver(const TtyDriver& driver);
void unregister_tty_driver(const TtyDriver& driver);

// Received bytes gather in the flip buffer and reach the reader when it is pushed.
int flip_room(Tty& tty);
bool flip_insert(Tty& tty, std::uint8_t byte);
void flip_push(Tty& tty);

// Tells blocked writers that the driver has room again.
void wake_writers(Tty& tty);

}  // namespace platform
#pragma GCC visibility pop
