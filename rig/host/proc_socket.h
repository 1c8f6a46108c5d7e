// A proc file as a socket of the host. Each client becomes a process of the machine, under its own name and user id,
// that has the file open and reads it for ever.
#pragma once

#include <list>
#include <memory>

#include "rig/host/descriptor.h"
#include "rig/host/wait_budget.h"
#include "rig/kernel/machine.h"

namespace rig {

// What an answering client hears after each answer: whether the module took it, or had given up waiting for it.
enum class Receipt : std::uint8_t { dropped = 0, taken = 1 };
// What the client says once it has done what the receipt asks: the module runs on only then, so that nothing that
// the module does after its answer, such as saying OK, comes before what the answer stands for is settled.
inline constexpr std::uint8_t settled = 0x5A;

class ProcSocket {
public:
    // With an `answer_size`, the client answers each read with a write of that size, and the clock waits for it;
    // then it is sent a `Receipt`, and the clock waits for `settled`. Each client has a budget of real time: beyond
    // 50 ms an answer, one second over any ten. A client that does not answer within what is left of it, 2 s at
    // most, is let go.
    //
    // Without, it writes what it likes, and loses the reads that it has no room for.
    //
    // The socket is `name` inside `folder`, as is the proc file's name.
    ProcSocket(Machine& machine, const Descriptor& folder, const std::string& name, std::size_t answer_size = 0);

    // Takes new clients, waiting up to `limit` for one, and lets go of those that have left.
    void serve(std::chrono::milliseconds limit = {});

    // Those that have the file open. One that owed an answer and gave none in time has been let go.
    std::size_t clients() const { return clients_.size(); }

private:
    struct Client {
        Descriptor socket;
        WaitBudget budget;
        std::shared_ptr<Process> process;
    };

    void relay(Client& client);

    Machine& machine_;
    std::string name_;
    std::size_t answer_size_;
    Listener listener_;
    std::list<Client> clients_;
};

}  // namespace rig
