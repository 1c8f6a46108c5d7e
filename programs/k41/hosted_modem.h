// A modem of the rig with its folder on the host: its tty, its proc files and its persistence process.
#pragma once

#include <optional>

#include "rig/host/child.h"
#include "rig/host/proc_socket.h"
#include "rig/host/pseudo_terminal.h"
#include "rig/modem.h"

class HostedModem {
public:
    // `programs` is the folder with k41.so and kovregistry. Throws if the module does not load.
    HostedModem(rig::Modem& modem, const std::filesystem::path& dir, const std::filesystem::path& programs, bool sound);

    std::filesystem::path tty() const { return folder_ / "tty"; }
    void serve();
    void shut_down();

private:
    rig::Modem& modem_;
    std::filesystem::path folder_;
    rig::PseudoTerminal terminal_;
    rig::ProcSocket kov_;
    std::optional<rig::ProcSocket> afe_;
    std::optional<rig::Child> registry_;
};
