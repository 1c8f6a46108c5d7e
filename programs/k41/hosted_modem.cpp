#include "programs/k41/hosted_modem.h"

#include <unistd.h>

#include <cstdio>

#include "modem/kernel/audio_monitor.h"
#include "modem/kernel/persist_packet.h"

namespace {

namespace fs = std::filesystem;

fs::path private_folder(const fs::path& folder) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

}  // namespace

HostedModem::HostedModem(rig::Modem& modem, const fs::path& dir, const fs::path& programs, bool sound)
    : modem_(modem),
      folder_(private_folder(dir / std::to_string(modem.number))),
      terminal_(modem.machine, tty()),
      kov_(modem.machine, folder_ / k41::persist_file_name, sizeof(k41::PersistPacket)) {
    modem.machine.owner = getuid();
    modem.machine.on_log = [number = modem.number](const std::string& text) {
        const bool has_level = text.size() > 3 && text[0] == '<' && text[2] == '>';
        std::fprintf(stderr, "[%d] %s", number, text.c_str() + (has_level ? 3 : 0));
    };
    if (modem.load(programs / "k41.so", sound) != 0) throw std::runtime_error("the module refused to load");
    if (sound) afe_.emplace(modem.machine, folder_ / k41::monitor_file_name);

    try {
        registry_.emplace(std::vector<std::string>{programs / k41::persist_process_name, folder_});
        kov_.serve(rig::patience);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "k41: modem %d will not keep its settings: %s\n", modem.number, error.what());
    }
}

void HostedModem::serve() {
    terminal_.serve();
    kov_.serve();
    if (afe_) afe_->serve();
    if (registry_ && registry_->wait({})) registry_.reset();
}

void HostedModem::shut_down() {
    terminal_.shut_down();
    modem_.unload();
    if (registry_) registry_->wait(rig::patience);
}
