// Folders that only their owner controls. k41 keeps ttys, sockets and stored settings in them, so it takes none that
// another user could change under it, and it follows no link that it finds where one of its folders should be.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "rig/host/descriptor.h"

namespace rig {

// Why a folder with this status is not safe for `user` to keep things in, or nothing if it is.
std::optional<std::string> unsafe_folder(const struct stat& status, uid_t user);

// Creates `path` for this user alone if it does not exist, and opens it. Throws std::runtime_error, with a line for the
// user, if it is not a folder or is not this user's alone.
Descriptor open_private_folder(const std::filesystem::path& path);

// Makes `name` in `parent` a folder for this user alone: it creates it, or takes one of this user's that no one else
// can write. Anything else found there (a link, a file, a folder that others own or can write) is refused with
// std::runtime_error.
Descriptor make_private_folder(const Descriptor& parent, const std::filesystem::path& parent_path,
                               const std::string& name);

}  // namespace rig
