// Folders that only their owner controls. k41 keeps ttys, sockets and stored settings in them, so it takes none that
// another user could change under it: it checks the whole way from the root down, follows no link that it finds where
// one of its folders should be, and from then on works inside the folder it holds, never by its name.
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

// Why a folder with this status is not safe to hold one of `user`'s folders, or nothing if it is: it must be the
// user's or root's, and writable by no one else unless it is sticky, where no one else can move or remove what is
// the user's.
std::optional<std::string> unsafe_ancestor(const struct stat& status, uid_t user);

// Opens `path` for this user alone, creating it and any missing folder above it owner-only. Every folder above it is
// checked, a link at `path` itself is refused, and so is a folder that is not this user's alone. Throws
// std::runtime_error with a line for the user.
Descriptor open_private_folder(const std::filesystem::path& path);

// Makes `name` in `parent` a folder for this user alone: it creates it, or takes one of this user's that no one else
// can write. Anything else found there (a link, a file, a folder that others own or can write) is refused with
// std::runtime_error.
Descriptor make_private_folder(const Descriptor& parent, const std::filesystem::path& parent_path,
                               const std::string& name);

}  // namespace rig
