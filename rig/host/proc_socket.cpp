/*
 * Gives every client of a host socket a process of the machine that has the proc file open.
 * serve() accepts at most one client a call, spawns its process, signals the processes whose
 * socket has hung up and forgets those that have finished. relay() is the body of such a process:
 * it passes on what it reads from the file until a read yields nothing or the client fails an
 * exchange. Both work on the same Client record, which must outlive the process.
 */
#include "rig/host/proc_socket.h"

#include <sys/socket.h>

#include <fstream>

namespace rig {
namespace {

using namespace std::chrono_literals;

// What a persistence process may cost the rig, in real time (see WaitBudget). A read answers at once, and a write
// syncs one small file: 50 ms leaves room for a busy disk.
constexpr auto free_wait = 50ms;
constexpr auto longest_debt = 1s;
constexpr auto debt_window = 10s;

Identity identity_of(const Descriptor& socket) {
    // These values stand if the call fails: there is no /proc/0/comm, so the name then stays
    // empty.
    ucred peer{0, static_cast<uid_t>(-1), 0};
    socklen_t size = sizeof peer;
    getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size);
    Identity identity{"", peer.uid};
    std::getline(std::ifstream("/proc/" + std::to_string(peer.pid) + "/comm"), identity.name);
    return identity;
}

}  // namespace

ProcSocket::ProcSocket(Machine& machine, const Descriptor& folder, const std::string& name, std::size_t answer_size)
    : machine_(machine), name_(name), answer_size_(answer_size), listener_(folder, name) {}

void ProcSocket::serve(std::chrono::milliseconds limit) {
    if (Descriptor socket = listener_.accept(limit)) {
        Client& client = clients_.emplace_back(std::move(socket), WaitBudget(free_wait, longest_debt, debt_window));
        // The process keeps a reference to its client, which stays valid because a list never
        // moves its elements when others come or go.
        client.process = machine_.scheduler.spawn(identity_of(client.socket), [this, &client] { relay(client); });
    }
    for (Client& client : clients_) {
        if (client.socket.hung_up()) machine_.scheduler.signal(*client.process);
    }
    // A signalled client stays until its process has finished, since relay() uses the record up to
    // its return.
    std::erase_if(clients_, [](const Client& client) { return client.process->finished; });
}

void ProcSocket::relay(Client& client) {
    const Descriptor& socket = client.socket;
    ProcFs::File file(machine_.proc, name_);
    std::array<std::uint8_t, 4096> buffer;
    for (int size; (size = file.read(buffer)) > 0;) {
        const auto block = std::span(buffer).first(size);
        if (answer_size_ > 0) {
            // Half an answer, from a process that died in the middle of it, is no answer.
            const auto answer = std::span(buffer).first(answer_size_);
            const auto begun = std::chrono::steady_clock::now();
            const bool answered = socket.ask(block, answer, client.budget.limit(patience, begun));
            client.budget.charge(std::chrono::steady_clock::now() - begun);
            if (!answered) return;
            // A negative result means that the file did not take the answer. The client is told
            // so, and must still settle.
            const Receipt receipt = file.write(answer) >= 0 ? Receipt::taken : Receipt::dropped;
            if (!socket.write_all({reinterpret_cast<const std::uint8_t*>(&receipt), 1}, patience)) return;
            std::uint8_t done = 0;
            const auto told = std::chrono::steady_clock::now();
            // This second wait draws on the same budget: if the answer took 300 ms and nothing
            // else is owed, 250 ms are now charged and at most 800 ms remain here.
            const bool settles = socket.read_all({&done, 1}, client.budget.limit(patience, told)) && done == settled;
            client.budget.charge(std::chrono::steady_clock::now() - told);
            if (!settles) return;
        } else {
            const std::size_t sent = socket.write_some(block);
            // A block that has been begun must be finished, or the client would lose its place in
            // the stream. One of which nothing was sent is dropped whole.
            if (sent > 0 && !socket.write_all(block.subspan(sent), patience)) return;
            if (const std::size_t written = socket.read_some(buffer)) file.write(std::span(buffer).first(written));
        }
    }
}

}  // namespace rig
