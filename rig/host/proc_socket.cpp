#include "rig/host/proc_socket.h"

#include <sys/socket.h>

#include <fstream>

namespace rig {
namespace {

Identity identity_of(const Descriptor& socket) {
    ucred peer{0, static_cast<uid_t>(-1), 0};
    socklen_t size = sizeof peer;
    getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size);
    Identity identity{"", peer.uid};
    std::getline(std::ifstream("/proc/" + std::to_string(peer.pid) + "/comm"), identity.name);
    return identity;
}

}  // namespace

ProcSocket::ProcSocket(Machine& machine, const std::filesystem::path& path, std::size_t answer_size)
    : machine_(machine), name_(path.filename()), answer_size_(answer_size), listener_(path) {}

void ProcSocket::serve(std::chrono::milliseconds limit) {
    if (Descriptor socket = listener_.accept(limit)) {
        Client& client = clients_.emplace_back(std::move(socket));
        client.process =
            machine_.scheduler.spawn(identity_of(client.socket), [this, &client] { relay(client.socket); });
    }
    for (Client& client : clients_) {
        if (client.socket.hung_up()) machine_.scheduler.signal(*client.process);
    }
    std::erase_if(clients_, [](const Client& client) { return client.process->finished; });
}

void ProcSocket::relay(const Descriptor& socket) {
    ProcFs::File file(machine_.proc, name_);
    std::array<std::uint8_t, 4096> buffer;
    for (int size; (size = file.read(buffer)) > 0;) {
        const auto block = std::span(buffer).first(size);
        if (answer_size_ > 0) {
            // Half an answer, from a process that died in the middle of it, is no answer.
            const auto answer = std::span(buffer).first(answer_size_);
            if (!socket.write_all(block, patience) || !socket.read_all(answer, patience)) return;
            file.write(answer);
        } else {
            const std::size_t sent = socket.write_some(block);
            if (sent > 0 && !socket.write_all(block.subspan(sent), patience)) return;
            if (const std::size_t written = socket.read_some(buffer)) file.write(std::span(buffer).first(written));
        }
    }
}

}  // namespace rig
