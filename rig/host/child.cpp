/*
 * Spawns a program and collects its exit status by polling. An empty status means that the process
 * has not been reaped, so its pid still belongs to it; signalling, waiting and destruction all
 * depend on that.
 */
#include "rig/host/child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace rig {

Child::Child(const std::vector<std::string>& arguments, int output, int handed) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // A copy that is surely not the descriptor it is to become, which would keep its close-on-exec.
    const Descriptor passed(handed >= 0 ? fcntl(handed, F_DUPFD_CLOEXEC, handed_descriptor + 1) : -1);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Standard output can be replaced first because the copy sits above the handed descriptor's
    // number and is not overwritten.
    if (output >= 0) posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
    if (handed >= 0) posix_spawn_file_actions_adddup2(&files, passed.get(), handed_descriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With no group set, the child leads a group numbered by its own pid, which is what signal()
    // relies on when it negates the pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int error = posix_spawnp(&pid_, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) throw std::system_error(error, std::generic_category(), arguments[0]);
}

Child::~Child() {
    if (status_) return;
    // SIGKILL cannot be ignored, so the blocking wait that follows ends, and it leaves no zombie.
    signal(SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void Child::signal(int number) const {
    if (!status_) kill(-pid_, number);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        if (int status = 0; waitpid(pid_, &status, WNOHANG) == pid_) {
            // Kept for later calls, as a process can be reaped once only. Exit code 3 gives 3;
            // death by signal 9 gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return status_;
}

}  // namespace rig
