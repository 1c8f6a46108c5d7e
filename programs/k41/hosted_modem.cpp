#include "programs/k41/hosted_modem.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "modem/entry/audio_monitor.h"
#include "modem/services/persist_packet.h"
#include "rig/host/private_folder.h"

namespace {

namespace fs = std::filesystem;

// A persistence process that keeps ending is started again this many times within the window, and then no more.
constexpr std::size_t most_restarts = 5;
constexpr auto restart_window = std::chrono::minutes(1);

}  // namespace

HostedModem::HostedModem(rig::Modem& modem, const rig::Descriptor& dir, const fs::path& dir_path,
                         const fs::path& programs, bool sound)
    : modem_(modem),
      programs_(programs),
      folder_path_(dir_path / std::to_string(modem.number)),
      // Programs that take a UUCP lock name it after the device's last component, so each modem's link carries its
      // number: two programs on two modems then lock two names.
      tty_name_("tty" + std::to_string(modem.number)),
      folder_(rig::make_private_folder(dir, dir_path, std::to_string(modem.number))),
      terminal_(modem.machine, folder_, tty_name_),
      kov_(modem.machine, folder_, k41::persist_file_name, sizeof(k41::PersistPacket)) {
    modem.machine.owner = getuid();
    modem.machine.on_log = [number = modem.number](const std::string& text) {
        const bool has_level = text.size() > 3 && text[0] == '<' && text[2] == '>';
        std::fprintf(stderr, "[%d] %s", number, text.c_str() + (has_level ? 3 : 0));
    };
    if (modem.load(programs / "k41.so", sound) != 0) throw std::runtime_error("the module refused to load");
    if (sound) afe_.emplace(modem.machine, folder_, k41::monitor_file_name);

    start_registry();
    if (registry_) kov_.serve(rig::patience);
}

void HostedModem::start_registry() {
    try {
        registry_.emplace(std::vector<std::string>{programs_ / k41::persist_process_name, folder_path_}, -1,
                          folder_.get());
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "k41: modem %d will not keep its settings: %s\n", modem_.number, error.what());
    }
}

// A process that has lost its socket is of no more use, and it must not finish a write that the module has already
// counted as failed: it is ended before another one starts, so that only one ever works in the folder.
void HostedModem::supervise_registry() {
    if (!registry_) return;
    if (kov_.clients() > 0) {
        registry_connected_ = true;
    } else if (registry_connected_) {
        registry_->signal(SIGKILL);
    }
    const std::optional<int> status = registry_->wait({});
    if (!status) return;
    registry_.reset();
    registry_connected_ = false;

    const auto now = std::chrono::steady_clock::now();
    std::erase_if(restarts_, [&](auto restart) { return now - restart > restart_window; });
    if (restarts_.size() >= most_restarts) {
        std::fprintf(stderr, "[%d] %s has ended (status %d) too often: settings are no longer stored\n", modem_.number,
                     k41::persist_process_name, *status);
        return;
    }
    std::fprintf(stderr, "[%d] %s has ended (status %d): starting it again\n", modem_.number, k41::persist_process_name,
                 *status);
    restarts_.push_back(now);
    start_registry();
}

void HostedModem::serve() {
    terminal_.serve();
    kov_.serve();
    if (afe_) afe_->serve();
    supervise_registry();
}

void HostedModem::shut_down() {
    terminal_.shut_down();
    modem_.unload();
    if (registry_) registry_->wait(rig::patience);
}
