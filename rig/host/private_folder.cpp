#include "rig/host/private_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace rig {
namespace {

namespace fs = std::filesystem;

constexpr mode_t owner_only = S_IRWXU;
constexpr uid_t root = 0;

std::string uid_text(uid_t owner) { return "belongs to another user (uid " + std::to_string(owner) + ")"; }

// Makes `name` in `parent` owner-only whatever the umask, if nothing is there yet.
bool make_folder(const Descriptor& parent, const std::string& name) {
    const OwnerOnlyCreation owner_only_mask;
    return mkdirat(parent.get(), name.c_str(), owner_only) == 0;
}

// The folder `name` in `parent`, not following a link; empty with errno set otherwise.
Descriptor open_folder(const Descriptor& parent, const std::string& name, int access) {
    return Descriptor(openat(parent.get(), name.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

[[noreturn]] void refuse(const fs::path& path, const std::string& reason) {
    throw std::runtime_error(path.string() + " " + reason);
}

// Walks down from the root to the folder that holds `path`, creating what is missing, and checks each folder on the
// way. Links above it are resolved first, so that the folders checked are those used.
Descriptor open_parent(const fs::path& path, const fs::path& given) {
    fs::path parent = path.parent_path();
    std::error_code error;
    if (const fs::path resolved = fs::weakly_canonical(parent, error); !error) parent = resolved;
    Descriptor folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    fs::path walked = "/";
    for (const fs::path& part : parent.relative_path()) {
        const bool made = make_folder(folder, part);
        if (!made && errno != EEXIST) checked(-1, walked / part);
        Descriptor next = open_folder(folder, part, O_PATH);
        if (!next) {
            if (errno == ELOOP || errno == ENOTDIR)
                refuse(given, "is inside " + (walked / part).string() + ", which is a link or a file, not a folder");
            checked(-1, walked / part);
        }
        struct stat status {};
        checked(fstat(next.get(), &status), walked / part);
        walked /= part;
        if (const auto reason = unsafe_ancestor(status, geteuid()))
            refuse(given, "is inside " + walked.string() + ", which " + *reason);
        folder = std::move(next);
    }
    return folder;
}

Descriptor open_checked(const Descriptor& parent, const fs::path& path, const std::string& name) {
    if (!make_folder(parent, name) && errno != EEXIST) checked(-1, path);
    // O_NOFOLLOW refuses a symbolic link; a file or a device fails O_DIRECTORY.
    Descriptor folder = open_folder(parent, name, O_RDONLY);
    if (!folder) {
        if (errno == ELOOP || errno == ENOTDIR)
            refuse(path, "is a link or a file, not a folder: k41 follows no link there");
        checked(-1, path);
    }
    // One that others could write may hold what they put there.
    struct stat status {};
    checked(fstat(folder.get(), &status), path);
    if (const auto reason = unsafe_folder(status, geteuid())) refuse(path, *reason);
    return folder;
}

}  // namespace

std::optional<std::string> unsafe_folder(const struct stat& status, uid_t user) {
    if (!S_ISDIR(status.st_mode)) return "is not a folder";
    if (status.st_uid != user) return uid_text(status.st_uid);
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return "can be written by other users: make it yours alone (chmod 700)";
    return std::nullopt;
}

std::optional<std::string> unsafe_ancestor(const struct stat& status, uid_t user) {
    if (!S_ISDIR(status.st_mode)) return "is not a folder";
    if (status.st_uid != user && status.st_uid != root) return uid_text(status.st_uid);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX))
        return "other users can write, and so move what is in it";
    return std::nullopt;
}

Descriptor open_private_folder(const fs::path& given) {
    fs::path path = fs::absolute(given).lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    if (!path.has_relative_path()) {
        // The root has nothing above it to check.
        Descriptor top(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        checked(fstat(top.get(), &status), given);
        if (const auto reason = unsafe_folder(status, geteuid())) refuse(given, *reason);
        return top;
    }
    return open_checked(open_parent(path, given), given, path.filename());
}

Descriptor make_private_folder(const Descriptor& parent, const fs::path& parent_path, const std::string& name) {
    Descriptor folder = open_checked(parent, parent_path / name, name);
    checked(fchmod(folder.get(), owner_only), parent_path / name);
    return folder;
}

}  // namespace rig
