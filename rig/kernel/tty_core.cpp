#include "rig/kernel/tty_core.h"

#include <algorithm>

#include "platform/errors.h"
#include "rig/kernel/machine.h"

namespace platform {
namespace {

// In the order of their codes, which go on from 0x1001 after the sixteenth.
constexpr std::uint32_t speeds[] = {0,    50,   75,   110,  134,   150,   200,   300,    600,    1200,
                                    1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800};

constexpr std::uint32_t code_at(std::uint32_t index) { return index < 16 ? index : 0x1000 + index - 15; }

}  // namespace

Termios standard_termios() {
    using namespace control_flag;
    constexpr std::uint8_t xon = 0x11, xoff = 0x13;
    return {0, speed_code(38400) | character_size | receiver_on | hang_up_on_close, xon, xoff};
}

std::uint32_t baud_rate(const Termios& termios) {
    for (std::uint32_t index = 0; index < std::size(speeds); ++index) {
        if (code_at(index) == (termios.control_flags & control_flag::speed)) return speeds[index];
    }
    return speeds[std::size(speeds) - 1];
}

std::uint32_t speed_code(std::uint32_t baud) {
    const auto* found = std::ranges::find(speeds, baud);
    return found == std::end(speeds) ? 0 : code_at(static_cast<std::uint32_t>(found - speeds));
}

}  // namespace platform

namespace rig {

using platform::TtyRequest;

int TtyCore::register_driver(const platform::TtyDriver& driver) {
    if (driver.magic != platform::TtyDriver::valid) return platform::error::invalid;
    if (driver_) return platform::error::busy;
    if (!machine_.heap.grants()) return platform::error::no_memory;
    driver_ = &driver;
    return 0;
}

int TtyCore::open() {
    if (!driver_) return platform::error::no_device;
    if (opens_ == 0) {
        tty_ = {driver_->initial_termios, nullptr};
        received_.clear();
        pushed_ = 0;
        throttled_ = stopped_ = false;
    }
    const int result = operations().open(&tty_);
    if (result == 0) ++opens_;
    return result;
}

void TtyCore::close() {
    if (opens_ == 0) return;
    --opens_;
    operations().close(&tty_);
}

void TtyCore::drain(std::uint32_t timeout_jiffies) { operations().wait_until_sent(&tty_, timeout_jiffies); }

std::size_t TtyCore::write_room() {
    const Machine::Scope scope(machine_);
    return is_open() && !stopped_ ? operations().write_room(&tty_) : 0;
}

std::size_t TtyCore::unsent() {
    const Machine::Scope scope(machine_);
    return is_open() ? operations().chars_in_buffer(&tty_) : 0;
}

std::size_t TtyCore::write(std::string_view bytes) {
    if (!is_open() || stopped_ || bytes.empty()) return 0;
    const Machine::Scope scope(machine_);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return std::max(0, operations().write(&tty_, data, static_cast<int>(bytes.size())));
}

std::string TtyCore::read(std::size_t most) {
    const auto end = received_.begin() + static_cast<std::ptrdiff_t>(std::min(most, pushed_));
    std::string bytes(received_.begin(), end);
    received_.erase(received_.begin(), end);
    pushed_ -= bytes.size();
    if (throttled_ && received_.size() <= throttle_margin && is_open()) {
        const Machine::Scope scope(machine_);
        throttled_ = false;
        operations().unthrottle(&tty_);
    }
    return bytes;
}

int TtyCore::ioctl(TtyRequest request, std::uintptr_t argument) {
    if (!driver_) return platform::error::no_device;
    const Machine::Scope scope(machine_);
    return operations().ioctl(&tty_, request, argument);
}

std::uint32_t TtyCore::modem_lines() {
    std::uint32_t lines = 0;
    ioctl(TtyRequest::get_lines, reinterpret_cast<std::uintptr_t>(&lines));
    return lines;
}

void TtyCore::set_modem_lines(std::uint32_t lines, bool on) {
    ioctl(on ? TtyRequest::raise_lines : TtyRequest::drop_lines, reinterpret_cast<std::uintptr_t>(&lines));
}

void TtyCore::set_termios(const platform::Termios& settings) {
    if (!is_open()) return;
    const Machine::Scope scope(machine_);
    const platform::Termios old = std::exchange(tty_.termios, settings);
    if (!(settings.input_flags & platform::input_flag::obey_xoff)) stopped_ = false;
    operations().set_termios(&tty_, &old);

    // Speed 0 is the way to hang up.
    const bool has_speed = platform::baud_rate(settings) != 0;
    if (has_speed != (platform::baud_rate(old) != 0)) set_modem_lines(platform::modem_line::dtr, has_speed);
}

bool TtyCore::flip_insert(std::uint8_t byte) {
    const platform::Termios& settings = tty_.termios;
    const bool flow_character = byte == settings.stop_character || byte == settings.start_character;
    if (flow_character && (settings.input_flags & platform::input_flag::obey_xoff)) {
        stopped_ = byte == settings.stop_character;
        (stopped_ ? operations().stop : operations().start)(&tty_);
        return true;
    }
    if (flip_room() == 0) return false;
    received_.push_back(static_cast<char>(byte));
    return true;
}

void TtyCore::flip_push() {
    pushed_ = received_.size();
    if (!throttled_ && capacity - pushed_ < throttle_margin) {
        throttled_ = true;
        operations().throttle(&tty_);
    }
    if (on_ready) on_ready();
}

void TtyCore::wake_writers() {
    if (on_ready) on_ready();
}

}  // namespace rig
