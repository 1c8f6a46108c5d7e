#include "rig/host/private_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace rig {
namespace {

constexpr mode_t owner_only = S_IRWXU;

}  // namespace

std::optional<std::string> unsafe_folder(const struct stat& status, uid_t user) {
    if (!S_ISDIR(status.st_mode)) return "is not a folder";
    if (status.st_uid != user) return "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return "can be written by other users: make it yours alone (chmod 700)";
    return std::nullopt;
}

Descriptor open_private_folder(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::create_directories(path, error)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    }
    Descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw std::system_error(errno, std::generic_category(), path);
    struct stat status {};
    checked(fstat(folder.get(), &status), path);
    if (const auto reason = unsafe_folder(status, geteuid())) throw std::runtime_error(path.string() + " " + *reason);
    return folder;
}

Descriptor make_private_folder(const Descriptor& parent, const std::filesystem::path& parent_path,
                               const std::string& name) {
    const std::filesystem::path path = parent_path / name;
    const bool made = mkdirat(parent.get(), name.c_str(), owner_only) == 0;
    if (!made && errno != EEXIST) checked(-1, path);
    // O_NOFOLLOW refuses a symbolic link; a file or a device fails O_DIRECTORY.
    Descriptor folder(openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        if (errno == ELOOP || errno == ENOTDIR) {
            throw std::runtime_error(path.string() + " is a link or a file, not a folder: k41 follows no link there");
        }
        checked(-1, path);
    }
    // One that others could write may hold what they put there.
    struct stat status {};
    checked(fstat(folder.get(), &status), path);
    if (const auto reason = unsafe_folder(status, geteuid())) throw std::runtime_error(path.string() + " " + *reason);
    checked(fchmod(folder.get(), owner_only), path);
    return folder;
}

}  // namespace rig
