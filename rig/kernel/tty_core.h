// The tty core with a raw line discipline, for the one port of the one driver that a machine has. The first group of
// operations is what a program does to the port; the second is what the driver calls.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/tty.h"

namespace rig {

class Machine;

class TtyCore {
public:
    explicit TtyCore(Machine& machine) : machine_(machine) {}

    // These may sleep, so they are for a task of the machine.
    int open();
    void close();
    void drain(std::uint32_t timeout_jiffies = 0);

    // These never wait (but for the ioctl that is meant to): they move what can be moved now.
    std::size_t write(std::string_view bytes);
    std::string read(std::size_t most = std::string::npos);
    std::size_t write_room();
    std::size_t unsent();
    std::size_t readable() const { return pushed_; }
    int ioctl(platform::TtyRequest request, std::uintptr_t argument);
    std::uint32_t modem_lines();
    void set_modem_lines(std::uint32_t lines, bool on);
    const platform::Termios& termios() const { return tty_.termios; }
    void set_termios(const platform::Termios& settings);

    bool is_open() const { return opens_ > 0; }
    const platform::TtyDriver* driver() const { return driver_; }
    platform::Tty& port() { return tty_; }

    // Called when there is something new to read, or room to write.
    std::function<void()> on_ready;

    int register_driver(const platform::TtyDriver& driver);
    void unregister_driver() { driver_ = nullptr; }
    int flip_room() const { return static_cast<int>(capacity - received_.size()); }
    bool flip_insert(std::uint8_t byte);
    void flip_push();
    void wake_writers();

private:
    static constexpr std::size_t capacity = 4096;
    static constexpr std::size_t throttle_margin = 128;

    const platform::TtyOperations& operations() const { return *driver_->operations; }

    Machine& machine_;
    const platform::TtyDriver* driver_ = nullptr;
    platform::Tty tty_{};
    int opens_ = 0;
    std::deque<char> received_;
    std::size_t pushed_ = 0;  // how much of it the reader may have
    bool throttled_ = false;
    bool stopped_ = false;  // by the modem's XOFF
};

}  // namespace rig
