// The process on whose behalf an entry point runs, and its memory.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)
namespace platform {

using UserId = std::uint32_t;

const char* current_name();
UserId current_user();
bool signal_pending();

// False when the process's address is bad.
[[nodiscard]] bool copy_to_user(void* user, const void* kernel, std::size_t size);
[[nodiscard]] bool copy_from_user(void* kernel, const void* user, std::size_t size);

}  // namespace platform
#pragma GCC visibility pop
