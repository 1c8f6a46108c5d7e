// A file is the item's bytes and then their frame check sequence, as in an HDLC frame.
//
// Everything is named from the folder's descriptor, and nothing found in the folder is followed or written through: a
// stored file is read only if it is a regular file, so that a symbolic link planted there cannot make the process read
// a file elsewhere, and a FIFO cannot hold it up. A file with more than one link (a backup made with hard links) is
// read as it is, and a write replaces the name, never the file behind it. A new file is written under a fresh name
// that no one else can have made, and then renamed over the old one.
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
#include <vector>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"

namespace rig {
namespace {

constexpr std::size_t check_size = 2;
constexpr int fresh_names = 100;
constexpr mode_t owner_read_write = S_IRUSR | S_IWUSR;
// A file being written, and the file that it replaces, kept until the modem has taken the answer. An empty one of
// the second kind says that there was none.
constexpr std::string_view fresh_mark = ".new-", old_mark = ".old-";

// The process that made a file under this name, if the name is one of ours of that kind.
std::optional<pid_t> maker_of(std::string_view name, std::string_view mark) {
    const auto at = name.rfind(mark);
    if (at == name.npos) return std::nullopt;
    const std::string after(name.substr(at + mark.size()));
    char* end = nullptr;
    const long pid = std::strtol(after.c_str(), &end, 10);
    if (pid <= 0 || *end != '-') return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool has_died(pid_t process) { return process != getpid() && kill(process, 0) != 0 && errno == ESRCH; }

}  // namespace

FolderStore::FolderStore(const std::filesystem::path& folder)
    : FolderStore(Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), folder) {}

FolderStore::FolderStore(Descriptor folder, std::string shown) : folder_(std::move(folder)), shown_(std::move(shown)) {
    remove_leftovers();
}

// A process killed while it writes leaves a fresh file behind, which no one will rename now, or an old file, which
// says that the modem never took its answer: the old one goes back.
void FolderStore::remove_leftovers() const {
    if (!folder_) return;
    DIR* listing = fdopendir(dup(folder_.get()));
    if (listing == nullptr) return;
    std::vector<std::string> names;
    for (const dirent* entry; (entry = readdir(listing)) != nullptr;) names.emplace_back(entry->d_name);
    closedir(listing);

    for (const std::string& name : names) {
        struct stat status {};
        if (fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (const auto writer = maker_of(name, fresh_mark); writer && has_died(*writer)) {
            unlinkat(folder_.get(), name.c_str(), 0);
        } else if (const auto keeper = maker_of(name, old_mark); keeper && has_died(*keeper)) {
            const std::string item = name.substr(0, name.rfind(old_mark));
            std::fprintf(stderr, "kovregistry: %s/%s: a write that the modem never took is undone\n", shown_.c_str(),
                         item.c_str());
            put_back(item, name);
        }
    }
}

void FolderStore::complain(const std::string& name, const char* doing) const {
    std::fprintf(stderr, "kovregistry: %s/%s %s: %s\n", shown_.c_str(), name.c_str(), doing, std::strerror(errno));
}

// Non-blocking, so that a FIFO opens at once and is then refused. What is there and cannot be read as a stored file
// is set aside, each cause in its own words.
Descriptor FolderStore::open_stored(const std::string& name) {
    Descriptor file(openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == EACCES) {
            set_aside(name, std::string("cannot be read (") + std::strerror(errno) + ")", ".unreadable");
        } else if (errno == ELOOP) {
            set_aside(name, "is a symbolic link, which is not followed", ".not-a-file");
        } else if (errno != ENOENT) {
            complain(name, "cannot be read");
        }
        return Descriptor();
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        set_aside(name, "is not a plain file", ".not-a-file");
        return Descriptor();
    }
    return file;
}

bool FolderStore::present(const std::string& name) const {
    struct stat status {};
    return fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<ItemStore::Bytes> FolderStore::load(const std::string& name) {
    if (!folder_) return std::nullopt;
    const Descriptor file = open_stored(name);
    if (!file) return std::nullopt;
    Bytes bytes(sizeof(k41::PersistPacket) + check_size);
    bytes.resize(file.read_some(bytes));
    if (bytes.size() <= check_size || k41::FrameCrc::of(bytes) != k41::hdlc_good_residue) {
        set_aside(name, "is damaged", ".damaged");
        return std::nullopt;
    }
    bytes.resize(bytes.size() - check_size);
    return bytes;
}

// Said on standard error, so that a setting that is lost is never lost without a word.
void FolderStore::set_aside(const std::string& name, const std::string& why, const std::string& suffix) {
    std::string aside = name + suffix;
    for (int copy = 2; present(aside); ++copy) aside = name + suffix + "-" + std::to_string(copy);
    if (renameat(folder_.get(), name.c_str(), folder_.get(), aside.c_str()) == 0) {
        std::fprintf(stderr, "kovregistry: %s/%s %s: it is set aside as %s, and the setting is lost\n", shown_.c_str(),
                     name.c_str(), why.c_str(), aside.c_str());
    } else {
        std::fprintf(stderr, "kovregistry: %s/%s %s, and cannot be set aside: %s\n", shown_.c_str(), name.c_str(),
                     why.c_str(), std::strerror(errno));
    }
}

// Returns the name it was written under, or nothing. The file is its owner's to read and write whatever the umask.
std::optional<std::string> FolderStore::write_fresh(const std::string& name, std::span<const u8> bytes) const {
    for (int attempt = 0; attempt < fresh_names; ++attempt) {
        std::string fresh =
            name + std::string(fresh_mark) + std::to_string(getpid()) + "-" + std::to_string(++written_);
        const Descriptor file(openat(folder_.get(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     owner_read_write));
        if (!file && errno == EEXIST) continue;
        if (file && fchmod(file.get(), owner_read_write) == 0 && file.write_some(bytes) == bytes.size() &&
            fsync(file.get()) == 0)
            return fresh;
        complain(name, "cannot be written");
        if (file) unlinkat(folder_.get(), fresh.c_str(), 0);
        return std::nullopt;
    }
    return std::nullopt;
}

// A second name for the stored file, or an empty file when there is none, under which it outlasts the rename.
std::optional<std::string> FolderStore::keep_old(const std::string& name) const {
    for (int attempt = 0; attempt < fresh_names; ++attempt) {
        std::string old = name + std::string(old_mark) + std::to_string(getpid()) + "-" + std::to_string(++written_);
        if (present(name)) {
            if (linkat(folder_.get(), name.c_str(), folder_.get(), old.c_str(), 0) == 0) return old;
        } else {
            const Descriptor none(openat(folder_.get(), old.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_read_write));
            if (none && fchmod(none.get(), owner_read_write) == 0) return old;
            if (none) unlinkat(folder_.get(), old.c_str(), 0);
        }
        if (errno == EEXIST) continue;
        complain(name, "cannot be kept while it is replaced");
        return std::nullopt;
    }
    return std::nullopt;
}

void FolderStore::put_back(const std::string& name, const std::string& old) const {
    struct stat status {};
    const bool there_was_none = fstatat(folder_.get(), old.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISREG(status.st_mode) && status.st_size == 0;
    const bool undone = there_was_none ? (unlinkat(folder_.get(), name.c_str(), 0) == 0 || errno == ENOENT) &&
                                             unlinkat(folder_.get(), old.c_str(), 0) == 0
                                       : renameat(folder_.get(), old.c_str(), folder_.get(), name.c_str()) == 0;
    if (!undone) {
        complain(name, "cannot be put back as it was");
        return;
    }
    sync_folder(name);
}

bool FolderStore::sync_folder(const std::string& name) const {
    if (fsync(folder_.get()) == 0) return true;
    complain(name, "is not known to be on the disk, as its folder cannot be synced");
    return false;
}

bool FolderStore::store(const std::string& name, std::span<const u8> bytes) {
    settle(false);
    if (!folder_) return false;
    // What cannot be read is set aside first; what could not be is never overwritten.
    if (!load(name) && present(name)) return false;
    Bytes contents(bytes.begin(), bytes.end());
    contents.resize(bytes.size() + check_size);
    k41::store_le16(&contents[bytes.size()], ~k41::FrameCrc::of(bytes));

    const auto fresh = write_fresh(name, contents);
    if (!fresh) return false;
    const auto old = keep_old(name);
    if (!old) {
        unlinkat(folder_.get(), fresh->c_str(), 0);
        return false;
    }
    if (renameat(folder_.get(), fresh->c_str(), folder_.get(), name.c_str()) != 0) {
        complain(name, "cannot be replaced");
        unlinkat(folder_.get(), fresh->c_str(), 0);
        unlinkat(folder_.get(), old->c_str(), 0);
        return false;
    }
    if (!sync_folder(name)) {
        put_back(name, *old);
        return false;
    }
    pending_ = Pending{name, *old};
    return true;
}

// Without the modem's receipt the old file goes back. With it, the old name goes, and that too is synced, so that a
// start after a power cut does not take it for a write left unconfirmed.
void FolderStore::settle(bool taken) {
    if (!pending_) return;
    const auto [name, old] = *std::exchange(pending_, std::nullopt);
    if (!taken) {
        put_back(name, old);
        return;
    }
    if (unlinkat(folder_.get(), old.c_str(), 0) != 0) complain(old, "cannot be removed");
    sync_folder(name);
}

}  // namespace rig
