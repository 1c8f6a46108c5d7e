#include "rig/host/descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace rig {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

int events_of(int fd, short wanted, milliseconds limit) {
    pollfd entry{fd, wanted, 0};
    return poll(&entry, 1, static_cast<int>(limit.count())) > 0 ? entry.revents : 0;
}

template <class Bytes, class Move>
bool move_all(int fd, short ready, Bytes bytes, milliseconds limit, Move move) {
    const auto deadline = steady_clock::now() + limit;
    while (!bytes.empty()) {
        const auto left = std::max(milliseconds{}, std::chrono::ceil<milliseconds>(deadline - steady_clock::now()));
        const bool woken = events_of(fd, ready, left) != 0;
        const std::size_t moved = woken ? move(bytes) : 0;
        if (moved == 0 && (woken || left == milliseconds{})) return false;
        bytes = bytes.subspan(moved);
    }
    return true;
}

// A socket's address has room for a short path only, and a name inside a folder that this process holds is safe
// where a path is not, so the folder is named through its descriptor.
int at_address(const Descriptor& folder, const std::string& name, int socket,
               int (*operation)(int, const sockaddr*, socklen_t)) {
    sockaddr_un address{AF_UNIX, {}};
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder.get(), name.c_str());
    return operation(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

Descriptor new_socket() {
    return Descriptor(checked(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), "socket"));
}

}  // namespace

int checked(int result, const std::string& what) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), what);
    return result;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) close(fd_);
}

std::size_t Descriptor::read_some(std::span<std::uint8_t> buffer) const {
    return std::max<ssize_t>(0, read(fd_, buffer.data(), buffer.size()));
}

std::size_t Descriptor::write_some(std::span<const std::uint8_t> bytes) const {
    ssize_t written = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) written = write(fd_, bytes.data(), bytes.size());
    return std::max<ssize_t>(0, written);
}

bool Descriptor::read_all(std::span<std::uint8_t> buffer, milliseconds limit) const {
    return move_all(fd_, POLLIN, buffer, limit, [this](auto rest) { return read_some(rest); });
}

bool Descriptor::write_all(std::span<const std::uint8_t> bytes, milliseconds limit) const {
    return move_all(fd_, POLLOUT, bytes, limit, [this](auto rest) { return write_some(rest); });
}

// What the write took comes off the read's limit rounded down, so that an answer that never comes is waited for the
// whole limit: a budget that granted it then counts the wait as all that it allowed.
bool Descriptor::ask(std::span<const std::uint8_t> request, std::span<std::uint8_t> answer, milliseconds limit) const {
    const auto begun = steady_clock::now();
    return write_all(request, limit) &&
           read_all(answer, limit - std::chrono::floor<milliseconds>(steady_clock::now() - begun));
}

bool Descriptor::readable(milliseconds limit) const { return events_of(fd_, POLLIN, limit) & POLLIN; }
bool Descriptor::hung_up() const { return events_of(fd_, 0, {}) & POLLHUP; }

Descriptor Descriptor::duplicate() const { return Descriptor(checked(fcntl(fd_, F_DUPFD_CLOEXEC, 0), "dup")); }

// The socket is made owner-only as it is bound, so that it is never open to others, and no mode is changed by name
// afterwards, which would follow a link.
Listener::Listener(const Descriptor& folder, std::string name)
    : folder_(folder.duplicate()), name_(std::move(name)), socket_(new_socket()) {
    unlinkat(folder_.get(), name_.c_str(), 0);
    {
        const OwnerOnlyCreation read_write_only(S_IXUSR | S_IRWXG | S_IRWXO);
        checked(at_address(folder_, name_, socket_.get(), bind), name_);
    }
    checked(listen(socket_.get(), SOMAXCONN), name_);
}

Listener::~Listener() { unlinkat(folder_.get(), name_.c_str(), 0); }

Descriptor Listener::accept(milliseconds limit) const {
    if (!socket_.readable(limit)) return Descriptor();
    return Descriptor(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

Descriptor connect_to(const std::filesystem::path& path) {
    const Descriptor folder(open(std::filesystem::absolute(path).parent_path().c_str(), O_PATH | O_CLOEXEC));
    return connect_inside(folder, path.filename());
}

Descriptor connect_inside(const Descriptor& folder, const std::string& name) {
    Descriptor socket = new_socket();
    return at_address(folder, name, socket.get(), connect) == 0 ? std::move(socket) : Descriptor();
}

}  // namespace rig
