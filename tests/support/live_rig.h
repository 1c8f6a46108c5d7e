// The real k41 program in a scratch folder, for tests with real programs on its pseudo-terminals. These run in real
// time, so their limits are generous and only ever reached on failure.
#pragma once

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rig/host/child.h"

namespace test {

using namespace std::chrono_literals;

class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ~ScratchFolder();

    std::filesystem::path path;
};

struct ShellResult {
    int status;          // -1 if it ran out of time
    std::string output;  // standard output and error
};

// A shell command, running in the background.
class Shell {
public:
    explicit Shell(const std::string& command);
    ShellResult finish(std::chrono::seconds limit = 300s);

private:
    rig::Descriptor output_;
    rig::Child child_;
};

class LiveRig {
public:
    // Returns when k41 is ready. Its folder is `folder` inside the scratch folder.
    explicit LiveRig(std::vector<std::string> options = {"--speed", "10"}, const std::filesystem::path& folder = "rig");
    ~LiveRig();

    void start();
    int stop(int signal = SIGTERM);  // returns the exit status

    // The tty that k41 printed for the modem at its last start.
    std::string tty(int number) const { return ttys.at(number); }

    // Runs in the scratch folder.
    Shell background(const std::string& command) const {
        return Shell("cd " + scratch.path.string() + " && " + command);
    }
    ShellResult shell(const std::string& command) const { return background(command).finish(); }

    ScratchFolder scratch;
    const std::filesystem::path dir;
    // Where k41's standard error goes from its next start, if not to the test's.
    std::optional<std::filesystem::path> log;
    std::map<int, std::string> ttys;

private:
    std::vector<std::string> options_;
    std::optional<rig::Child> k41_;
};

// A tty or a socket, held open by the test.
class Port {
public:
    explicit Port(const std::string& tty);
    explicit Port(rig::Descriptor socket) : descriptor(std::move(socket)) {}

    void send(std::string_view bytes) const;
    // Returns what came up to the end of `text`, and reads no further; fails the test if it does not come.
    std::string expect(std::string_view text, std::chrono::seconds limit = 120s) const;
    // Sends a command line, and expects "OK".
    std::string command(const std::string& line) const;

    rig::Descriptor descriptor;
};

}  // namespace test
