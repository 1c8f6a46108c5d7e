// A file is the item's bytes and then their frame check sequence, as in an HDLC frame.
//
// Everything is named from the folder's descriptor, and nothing found in the folder is followed or trusted: a stored
// file counts only if it is a regular file with one link, so that a link planted there cannot make the process read
// or replace a file elsewhere, and a FIFO cannot hold it up. A new file is written under a fresh name that no one else
// can have made, and then renamed over the old one.
#include "rig/registry/folder_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"

namespace rig {
namespace {

constexpr std::size_t check_size = 2;
constexpr int fresh_names = 100;

}  // namespace

FolderStore::FolderStore(const std::filesystem::path& folder)
    : folder_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}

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
    if (!file) return std::nullopt;
    Bytes bytes(sizeof(k41::PersistPacket) + check_size);
    bytes.resize(file.read_some(bytes));
    if (bytes.size() <= check_size || k41::FrameCrc::of(bytes) != k41::hdlc_good_residue) return std::nullopt;
    bytes.resize(bytes.size() - check_size);
    return bytes;
}

bool FolderStore::set_aside(const std::string& name) const {
    std::string aside = name + ".damaged";
    for (int copy = 2; present(aside); ++copy) aside = name + ".damaged-" + std::to_string(copy);
    return renameat(folder_.get(), name.c_str(), folder_.get(), aside.c_str()) == 0;
}

// Returns the name it was written under, or nothing.
std::optional<std::string> FolderStore::write_fresh(const std::string& name, std::span<const u8> bytes) const {
    for (int attempt = 0; attempt < fresh_names; ++attempt) {
        std::string fresh = name + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++written_);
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
    if (!folder_) return false;
    Bytes contents(bytes.begin(), bytes.end());
    contents.resize(bytes.size() + check_size);
    k41::store_le16(&contents[bytes.size()], ~k41::FrameCrc::of(bytes));

    const auto fresh = write_fresh(name, contents);
    if (!fresh) return false;
    const bool damaged = present(name) && !load(name);
    if ((damaged && !set_aside(name)) || renameat(folder_.get(), fresh->c_str(), folder_.get(), name.c_str()) != 0) {
        unlinkat(folder_.get(), fresh->c_str(), 0);
        return false;
    }
    return fsync(folder_.get()) == 0;
}

}  // namespace rig
