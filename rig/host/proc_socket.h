// A proc file as a socket of the host. Each client becomes a process of the machine, under its own name and user id,
// that has the file open and reads it for ever.
#pragma once

#include <list>
#include <memory>

#include "rig/host/descriptor.h"
#include "rig/kernel/machine.h"

namespace rig {

class ProcSocket {
public:
    // With an `answer_size`, the client answers each read with a write of that size, and the clock waits for it.
    // Without, it writes what it likes, and loses the reads that it has no room for.
    ProcSocket(Machine& machine, const std::filesystem::path& path, std::size_t answer_size = 0);

    // Takes new clients, waiting up to `limit` for one, and lets go of those that have left.
    void serve(std::chrono::milliseconds limit = {});

    // Those that have the file open. One that owed an answer and gave none in time has been let go.
    std::size_t clients() const { return clients_.size(); }

private:
    struct Client {
        Descriptor socket;
        std::shared_ptr<Process> process;
    };

    void relay(const Descriptor& socket);

    Machine& machine_;
    std::string name_;
    std::size_t answer_size_;
    Listener listener_;
    std::list<Client> clients_;
};

}  // namespace rig
