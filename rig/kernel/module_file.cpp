#include "rig/kernel/module_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <span>

#include "platform/module.h"

namespace rig {

namespace {

bool same_contents(int one, int other) {
    std::array<char, 1 << 16> mine{};
    std::array<char, 1 << 16> theirs{};
    for (off_t at = 0;; at += static_cast<off_t>(mine.size())) {
        const ssize_t got = pread(one, mine.data(), mine.size(), at);
        if (got != pread(other, theirs.data(), theirs.size(), at) || got < 0) return false;
        if (got == 0) return true;
        if (std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(got)) != 0) return false;
    }
}

// The module's file as it was read for the newest load, one for the whole process. Each copy's segments that nothing
// may write (code and constants) are mapped from it, so that all copies run on the same physical pages and share the
// processor's caches, as a kernel would share them; the writable segment stays each copy's own. A file that has
// changed since takes the place of the old one.
int shared_file(const std::filesystem::path& path, int copy) {
    static std::mutex guard;
    static std::map<std::filesystem::path, int> files;
    const std::scoped_lock lock(guard);
    int& shared = files.try_emplace(path, -1).first->second;
    if (shared < 0 || !same_contents(shared, copy)) {
        if (shared >= 0) close(shared);
        shared = fcntl(copy, F_DUPFD_CLOEXEC, 0);
    }
    return shared;
}

// A loader that had to write into a module's code leaves pages that are no longer those of the file.
bool has_text_relocations(const link_map& map) {
    for (const ElfW(Dyn)* entry = map.l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_TEXTREL) return true;
        if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
    }
    return false;
}

struct Segments {
    ElfW(Addr) base = 0;
    const ElfW(Phdr) * headers = nullptr;
    int count = 0;
};

void share_read_only_segments(void* handle, int shared) {
    link_map* map = nullptr;
    if (shared < 0 || dlinfo(handle, RTLD_DI_LINKMAP, static_cast<void*>(&map)) != 0 || has_text_relocations(*map))
        return;
    Segments segments{.base = map->l_addr};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& found = *static_cast<Segments*>(data);
            if (info->dlpi_addr != found.base || info->dlpi_phnum == 0) return 0;
            found.headers = info->dlpi_phdr;
            found.count = info->dlpi_phnum;
            return 1;
        },
        &segments);

    const auto page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
    for (const ElfW(Phdr) & segment : std::span(segments.headers, segments.count)) {
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz != segment.p_memsz) continue;
        const ElfW(Addr) start = (segments.base + segment.p_vaddr) & ~(page - 1);
        const std::size_t length = segments.base + segment.p_vaddr + segment.p_filesz - start;
        const auto offset = static_cast<off_t>(segment.p_offset & ~(page - 1));
        const int protection = PROT_READ | ((segment.p_flags & PF_X) ? PROT_EXEC : 0);
        if (mmap(reinterpret_cast<void*>(start), length, protection, MAP_PRIVATE | MAP_FIXED, shared, offset) ==
            MAP_FAILED) {
            throw std::runtime_error("cannot map the module's shared pages");
        }
    }
}

}  // namespace

// The dynamic loader shares whatever it has seen under the same name or inode, so each load gets a file of its own,
// in memory.
ModuleFile::ModuleFile(const std::filesystem::path& path) : copy_(memfd_create(path.filename().c_str(), MFD_CLOEXEC)) {
    const std::string name = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(copy_);
    std::error_code error;
    if (std::filesystem::copy_file(path, name, std::filesystem::copy_options::overwrite_existing, error)) {
        handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle_) {
        share_read_only_segments(handle_, shared_file(path, copy_));
        return;
    }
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
