// A modem of the rig with its folder on the host: its tty, its proc files and its persistence process, which is
// started again when it ends, up to five times a minute.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "rig/host/child.h"
#include "rig/host/proc_socket.h"
#include "rig/host/pseudo_terminal.h"
#include "rig/modem.h"

class HostedModem {
public:
    // Its folder is made in `dir`, which is open as `dir_path`. `programs` is the folder with k41.so and kovregistry.
    // Throws if the folder is not safe to use or the module does not load.
    HostedModem(rig::Modem& modem, const rig::Descriptor& dir, const std::filesystem::path& dir_path,
                const std::filesystem::path& programs, bool sound);

    std::filesystem::path tty() const { return folder_path_ / tty_name_; }
    void serve();
    void shut_down();

private:
    void start_registry();
    void supervise_registry();

    rig::Modem& modem_;
    std::filesystem::path programs_;
    std::filesystem::path folder_path_;  // for the user to read: the folder is used through `folder_` alone
    std::string tty_name_;
    rig::Descriptor folder_;
    rig::PseudoTerminal terminal_;
    rig::ProcSocket kov_;
    std::optional<rig::ProcSocket> afe_;
    std::optional<rig::Child> registry_;
    bool registry_connected_ = false;  // since it was started
    std::vector<std::chrono::steady_clock::time_point> restarts_;
};
