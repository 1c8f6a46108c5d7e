#include "rig/kernel/module_file.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/module.h"

namespace rig {

// The dynamic loader shares whatever it has seen under the same name or inode, so each load gets a file of its own,
// in memory.
ModuleFile::ModuleFile(const std::filesystem::path& path) : copy_(memfd_create(path.filename().c_str(), MFD_CLOEXEC)) {
    const std::string name = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(copy_);
    std::error_code error;
    if (std::filesystem::copy_file(path, name, std::filesystem::copy_options::overwrite_existing, error)) {
        handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle_) return;
    close(copy_);
    throw std::runtime_error("cannot load " + path.string() + ": " + (error ? error.message() : dlerror()));
}

ModuleFile::~ModuleFile() {
    dlclose(handle_);
    close(copy_);
}

void* ModuleFile::symbol(const std::string& name) const {
    void* address = dlsym(handle_, name.c_str());
    if (!address) throw std::runtime_error("the module has no " + name);
    return address;
}

ModuleEntry ModuleFile::entry() const {
    return {reinterpret_cast<int (*)()>(symbol("init_module")), reinterpret_cast<void (*)()>(symbol("cleanup_module"))};
}

void ModuleFile::set_parameter(const std::string& name, int value) {
    *static_cast<const platform::ModuleParameter*>(symbol("parameter_" + name))->value = value;
}

}  // namespace rig
