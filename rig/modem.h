// One modem on the rig: a machine with a card in it, and its own copy of the module.
#pragma once

#include <filesystem>
#include <memory>

#include "rig/card/card.h"
#include "rig/kernel/machine.h"
#include "rig/kernel/module_file.h"

namespace rig {

class Modem {
public:
    Modem(Clock& clock, int telephone_number, Jack& jack)
        : number(telephone_number), machine(clock), card(machine, jack) {}

    // These run the clock until they are done. Results are 0 or the kernel's error.
    int load(const std::filesystem::path& module, bool sound_enabled = false);
    int load(ModuleEntry linked);
    void unload();
    int open();
    void close();

    bool loaded() const { return entry_.has_value(); }

    const int number;
    Machine machine;
    Card card;

private:
    std::unique_ptr<ModuleFile> file_;
    std::optional<ModuleEntry> entry_;
};

}  // namespace rig
