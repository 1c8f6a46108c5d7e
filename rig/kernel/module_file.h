// A private copy of a loadable module, with global state of its own.
#pragma once

#include <filesystem>

namespace rig {

struct ModuleEntry {
    int (*init)();
    void (*cleanup)();
};

class ModuleFile {
public:
    // Throws std::runtime_error if it cannot be loaded.
    explicit ModuleFile(const std::filesystem::path& path);
    ModuleFile(const ModuleFile&) = delete;
    ~ModuleFile();

    ModuleEntry entry() const;
    void set_parameter(const std::string& name, int value);

private:
    void* symbol(const std::string& name) const;

    int copy_ = -1;
    void* handle_ = nullptr;
};

}  // namespace rig
