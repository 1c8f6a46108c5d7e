// File descriptors and local stream sockets of the host.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

namespace rig {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Another descriptor of the same open file. Throws std::system_error.
    Descriptor duplicate() const;

    // Neither waits. They return the bytes moved, which is none after an error too.
    std::size_t read_some(std::span<std::uint8_t> buffer) const;
    std::size_t write_some(std::span<const std::uint8_t> bytes) const;

    // These wait, and are false when the time is up or the other end has gone.
    bool read_all(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) const;
    bool write_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) const;
    // A request and its answer, within one limit for both.
    bool ask(std::span<const std::uint8_t> request, std::span<std::uint8_t> answer,
             std::chrono::milliseconds limit) const;

    bool readable(std::chrono::milliseconds limit = {}) const;
    bool hung_up() const;

private:
    int fd_;
};

// How long the clock stands still for a process that owes it an answer.
inline constexpr std::chrono::milliseconds patience{2000};

inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Throws std::system_error with errno and `what` if `result` is negative.
int checked(int result, const std::string& what);

// While it lives, what this process creates is its owner's alone, whatever the umask it was given. There is one
// thread, so nothing else creates a file meanwhile.
class OwnerOnlyCreation {
public:
    explicit OwnerOnlyCreation(mode_t withheld = S_IRWXG | S_IRWXO) : before_(umask(withheld)) {}
    OwnerOnlyCreation(const OwnerOnlyCreation&) = delete;
    ~OwnerOnlyCreation() { umask(before_); }

private:
    mode_t before_;
};

// An owner-only socket named `name` inside `folder`, which it holds; it is removed with this object. What was there
// under that name goes first, and nothing is followed.
class Listener {
public:
    Listener(const Descriptor& folder, std::string name);
    Listener(const Listener&) = delete;
    ~Listener();

    // Empty when nobody has come within the limit.
    Descriptor accept(std::chrono::milliseconds limit = {}) const;

private:
    Descriptor folder_;
    std::string name_;
    Descriptor socket_;
};

// Empty on failure.
Descriptor connect_to(const std::filesystem::path& path);
Descriptor connect_inside(const Descriptor& folder, const std::string& name);

}  // namespace rig
