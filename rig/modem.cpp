/*
 * Loads, opens and unloads a module, running its entry points and the port's calls through
 * `machine.call`.
 */
#include "rig/modem.h"

namespace rig {

int Modem::load(const std::filesystem::path& module, bool sound_enabled) {
    file_ = std::make_unique<ModuleFile>(module);
    file_->set_parameter("sound_enabled", sound_enabled);
    const int result = load(file_->entry());
    if (result != 0) file_.reset();
    return result;
}

int Modem::load(ModuleEntry linked) {
    int result = 0;
    machine.call([&] { result = linked.init(); });
    // Set only after a successful init, so a module that fails to start never becomes the one that
    // unload() cleans up.
    if (result == 0) entry_ = linked;
    return result;
}

// An open port holds the module in place.
void Modem::unload() {
    if (!entry_) return;
    machine.call(entry_->cleanup);
    if (machine.tty.is_open()) return;
    entry_.reset();
    file_.reset();
}

int Modem::open() {
    int result = 0;
    machine.call([&] { result = machine.tty.open(); });
    return result;
}

void Modem::close() {
    machine.call([&] { machine.tty.close(); });
}

}  // namespace rig
