// Files in the proc file system.
#pragma once

#include <cstddef>

#include "platform/process.h"
#include "platform/sync.h"

#pragma GCC visibility push(default)
namespace platform {

struct File {
    bool non_blocking = false;
    WaitQueue* polled = nullptr;  // where poll() asks to be woken
};

// Each may be null. The buffers are the process's; the results are byte counts or errors.
struct ProcOperations {
    int (*open)(File& file);
    int (*release)(File& file);
    int (*read)(File& file, void* buffer, std::size_t count);
    int (*write)(File& file, const void* buffer, std::size_t count);
    bool (*poll)(File& file);  // true when readable
};

inline constexpr unsigned owner_read_write = 0600;

// The file belongs to the current user.
bool create_proc_file(const char* name, unsigned mode, const ProcOperations& operations);

// Interrupts the calls that are inside the file, and waits for them to leave.
void remove_proc_file(const char* name);

}  // namespace platform
#pragma GCC visibility pop
