// A slow disk for the programs' tests. Preloaded into k41, and so into the persistence processes that it starts, it
// holds up those processes' calls that a control file names; k41 itself is never held up. The file, named by
// K41_SLOW_DISK, holds lines "CALL MILLISECONDS", where CALL is fsync-folder, fsync-file, openat or renameat, and
// lines "fail-CALL ERRNO", for a call that fails with that error number. It is read at each
// call, so a test can slow the disk and speed it up again while the programs run. No call is held up for more than
// 10 s.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

constexpr std::chrono::milliseconds longest_delay{10'000};

// The number on the control file's line for `call`, or 0.
long number_for(std::string_view call) {
    const char* control = std::getenv("K41_SLOW_DISK");
    if (control == nullptr || std::string_view(program_invocation_short_name) != "kovregistry") return 0;
    // Straight to the kernel, so that this open is not itself held up.
    const int file = static_cast<int>(syscall(SYS_openat, AT_FDCWD, control, O_RDONLY | O_CLOEXEC));
    if (file < 0) return {};
    char text[512];
    const ssize_t size = read(file, text, sizeof text - 1);
    close(file);
    std::string_view lines(text, std::max<ssize_t>(size, 0));
    while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(std::min(lines.size(), line.size() + 1));
        if (line.starts_with(call) && line.size() > call.size() && line[call.size()] == ' ') {
            // The number ends with its line, which the buffer does not mark.
            long number = 0;
            std::from_chars(line.data() + call.size() + 1, line.data() + line.size(), number);
            return number;
        }
    }
    return 0;
}

void hold(std::string_view call) {
    const int saved = errno;
    std::this_thread::sleep_for(std::min(longest_delay, std::chrono::milliseconds(number_for(call))));
    errno = saved;
}

// The error that the call is to fail with, or 0: `line` is "fail-" and the call's name.
int failure_of(std::string_view line) {
    const int saved = errno;
    const long error = number_for(line);
    errno = saved;
    return static_cast<int>(error);
}

template <class Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

mode_t mode_argument(int flags, va_list& arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// The build hides every symbol that is not marked, and these must be seen.
#pragma GCC visibility push(default)
extern "C" {

int fsync(int fd) {
    struct stat status {};
    const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    hold(folder ? "fsync-folder" : "fsync-file");
    if (const int error = failure_of(folder ? "fail-fsync-folder" : "fail-fsync-file")) {
        errno = error;
        return -1;
    }
    return next<int(int)>("fsync")(fd);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    hold("renameat");
    if (const int error = failure_of("fail-renameat")) {
        errno = error;
        return -1;
    }
    return next<int(int, const char*, int, const char*)>("renameat")(from_folder, from, to_folder, to);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    hold("openat");
    return next<int(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

// The same call where files may be large; those held up here are small.
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));
}
#pragma GCC visibility pop
