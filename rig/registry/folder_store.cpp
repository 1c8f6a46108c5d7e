// A file is the item's bytes and then their frame check sequence, as in an HDLC frame.
//
// Everything is named from the folder's descriptor, and nothing found in the folder is followed or trusted: a stored
// file counts only if it is a regular file with one link, so that a link planted there cannot make the process read
// or replace a file elsewhere, and a FIFO cannot hold it up. A new file is written under a fresh name that no one else
// can have made, and then renamed over the old one.
#include "rig/registry/folder_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"

namespace rig {
namespace {

constexpr std::size_t check_size = 2;
constexpr int fresh_names = 100;
constexpr std::string_view fresh_mark = ".new-";

// The process that wrote a fresh file under this name, if the name is one of ours.
std::optional<pid_t> writer_of(std::string_view name) {
    const auto mark = name.rfind(fresh_mark);
    if (mark == name.npos) return std::nullopt;
    const std::string after(name.substr(mark + fresh_mark.size()));
    char* end = nullptr;
    const long pid = std::strtol(after.c_str(), &end, 10);
    if (pid <= 0 || *end != '-') return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace

FolderStore::FolderStore(const std::filesystem::path& folder)
    : FolderStore(Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), folder) {}

FolderStore::FolderStore(Descriptor folder, std::string shown) : folder_(std::move(folder)), shown_(std::move(shown)) {
    remove_leftovers();
}

// A process killed between writing a fresh file and renaming it leaves the file behind; no one will rename it now.
void FolderStore::remove_leftovers() const {
    if (!folder_) return;
    DIR* listing = fdopendir(dup(folder_.get()));
    if (listing == nullptr) return;
    for (const dirent* entry; (entry = readdir(listing)) != nullptr;) {
        const auto writer = writer_of(entry->d_name);
        struct stat status {};
        if (!writer || *writer == getpid() || kill(*writer, 0) == 0 || errno != ESRCH) continue;
        if (fstatat(folder_.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            unlinkat(folder_.get(), entry->d_name, 0);
        }
    }
    closedir(listing);
}

// Non-blocking, so that a FIFO opens at once and is then refused.
Descriptor FolderStore::open_stored(const std::string& name) const {
    Descriptor file(openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return Descriptor();
    }
    return file;
}

bool FolderStore::present(const std::string& name) const {
    struct stat status {};
    return fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<ItemStore::Bytes> FolderStore::load(const std::string& name) {
    const Descriptor file = open_stored(name);
    Bytes bytes(sizeof(k41::PersistPacket) + check_size);
    if (file) bytes.resize(file.read_some(bytes));
    if (!file || bytes.size() <= check_size || k41::FrameCrc::of(bytes) != k41::hdlc_good_residue) {
        if (present(name)) set_aside(name);
        return std::nullopt;
    }
    bytes.resize(bytes.size() - check_size);
    return bytes;
}

// Said on standard error, so that a setting that is lost is never lost without a word.
void FolderStore::set_aside(const std::string& name) const {
    std::string aside = name + ".damaged";
    for (int copy = 2; present(aside); ++copy) aside = name + ".damaged-" + std::to_string(copy);
    if (renameat(folder_.get(), name.c_str(), folder_.get(), aside.c_str()) == 0) {
        std::fprintf(stderr, "kovregistry: %s/%s is damaged: it is set aside as %s, and the setting is lost\n",
                     shown_.c_str(), name.c_str(), aside.c_str());
    } else {
        std::fprintf(stderr, "kovregistry: %s/%s is damaged, and cannot be set aside: %s\n", shown_.c_str(),
                     name.c_str(), std::strerror(errno));
    }
}

// Returns the name it was written under, or nothing.
std::optional<std::string> FolderStore::write_fresh(const std::string& name, std::span<const u8> bytes) const {
    for (int attempt = 0; attempt < fresh_names; ++attempt) {
        std::string fresh =
            name + std::string(fresh_mark) + std::to_string(getpid()) + "-" + std::to_string(++written_);
        const Descriptor file(openat(folder_.get(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
        if (!file && errno == EEXIST) continue;
        if (file && file.write_some(bytes) == bytes.size() && fsync(file.get()) == 0) return fresh;
        if (file) unlinkat(folder_.get(), fresh.c_str(), 0);
        return std::nullopt;
    }
    return std::nullopt;
}

bool FolderStore::store(const std::string& name, std::span<const u8> bytes) {
    settle(false);
    if (!folder_) return false;
    Bytes contents(bytes.begin(), bytes.end());
    contents.resize(bytes.size() + check_size);
    k41::store_le16(&contents[bytes.size()], ~k41::FrameCrc::of(bytes));

    const auto fresh = write_fresh(name, contents);
    if (fresh) pending_ = Pending{name, *fresh};
    return fresh.has_value();
}

// A fresh file left by a process that ends before it settles is removed by the next one, so what the modem did not
// take is never kept.
void FolderStore::settle(bool taken) {
    if (!pending_) return;
    const auto [name, fresh] = *std::exchange(pending_, std::nullopt);
    // A damaged file is set aside as it is read; one that is still there could not be, and is never overwritten.
    const bool damaged = taken && !load(name) && present(name);
    if (!taken || damaged || renameat(folder_.get(), fresh.c_str(), folder_.get(), name.c_str()) != 0) {
        unlinkat(folder_.get(), fresh.c_str(), 0);
        return;
    }
    fsync(folder_.get());
}

}  // namespace rig
