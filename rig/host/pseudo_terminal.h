// A modem's tty as a pseudo-terminal of the host. Its first open opens the port and its last close closes it; bytes
// move only as there is room for them, so back-pressure reaches both the program and the modem.
#pragma once

#include <memory>
#include <string>

#include "rig/host/descriptor.h"
#include "rig/kernel/machine.h"

namespace rig {

class PseudoTerminal {
public:
    // Makes the link `name` inside `folder` point to it.
    PseudoTerminal(Machine& machine, const Descriptor& folder, std::string name);
    ~PseudoTerminal();

    void serve();

    // Runs the clock until the port is closed.
    void shut_down();

private:
    void count_users();
    void take_what_was_left();
    void open_port();
    void close_port();
    void forward_settings();
    bool forward_input();
    void forward_output();

    Machine& machine_;
    Descriptor folder_;
    std::string link_;
    Descriptor master_;
    Descriptor opens_and_closes_;
    int slave_watch_ = -1;

    int users_ = 0;
    bool opened_ = false;            // since the port was last opened
    bool abandoned_ = false;         // likewise: the last user has left
    std::shared_ptr<Process> busy_;  // opening or closing
    std::optional<Ticks> close_deadline_;
    Ticks quiet_since_ = 0;
    std::string output_;  // read from the port and not yet taken by the host
    // What the last user wrote and the port had not taken when it left, read out of the pseudo-terminal then, so that
    // it is not the next user's: the port takes it while it is still open for the last, and its close drops the rest.
    std::string left_;
    bool left_may_be_next_users_ = false;  // then the rest is kept for the next
};

}  // namespace rig
