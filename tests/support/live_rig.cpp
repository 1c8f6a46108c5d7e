/*
 * Runs real programs for tests: a scratch folder, shell commands, k41 itself and the ports to talk
 * to it. LiveRig starts k41 with its output on a pipe and learns each modem's tty from what it
 * prints before "ready". A Port opened on such a tty then exchanges bytes, and timeouts there fail
 * the test.
 */
#include "tests/support/live_rig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/build_folder.h"
#include "tests/support/trace.h"

namespace test {

ScratchFolder::ScratchFolder() {
    std::string name = std::filesystem::temp_directory_path() / "k41-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `name` holds the real path only
    // afterwards.
    if (!mkdtemp(name.data())) rig::checked(-1, name);
    path = name;
}

ScratchFolder::~ScratchFolder() { std::filesystem::remove_all(path); }

Shell::Shell(const std::string& command)
    : output_(memfd_create("output", MFD_CLOEXEC)),
      child_({"sh", "-c", "exec 2>&1 </dev/null; PATH=$PATH:/usr/sbin; " + command}, output_.get()) {}

ShellResult Shell::finish(std::chrono::seconds limit) {
    ShellResult result{child_.wait(limit).value_or(-1), {}};
    result.output.resize(lseek(output_.get(), 0, SEEK_END));
    if (pread(output_.get(), result.output.data(), result.output.size(), 0) < 0) result.output.clear();
    return result;
}

LiveRig::LiveRig(std::vector<std::string> options, const std::filesystem::path& folder)
    : dir(scratch.path / folder), options_(std::move(options)) {
    // The whole command line is kept, so start() can launch the same k41 again after stop().
    options_.insert(options_.begin(), {build_folder() / "k41", "--dir", dir});
    start();
}

LiveRig::~LiveRig() {
    // Empty if the test has already stopped k41 itself; its exit status is then the test's to
    // check.
    if (k41_) {
        EXPECT_EQ(stop(), 0);
    }
}

void LiveRig::start() {
    int ends[2];
    rig::checked(pipe2(ends, O_CLOEXEC), "pipe");
    const Port output{rig::Descriptor(ends[0])};
    std::vector<std::string> command = options_;
    // The last "sh" becomes $0, and k41 with its options becomes "$@". The exec replaces the
    // shell, so signals and the exit status are k41's own.
    if (log) command.insert(command.begin(), {"sh", "-c", "exec \"$@\" 2>>'" + log->string() + "'", "sh"});
    // The temporary closes our copy of the pipe's write end after the launch. If k41 dies early,
    // reading then meets the end of the pipe instead of waiting out the limit.
    k41_.emplace(command, rig::Descriptor(ends[1]).get());
    // Each modem's line, "101 DIR/101/tty101", and then "ready".
    ttys.clear();
    for (std::string line; (line = output.expect("\n")) != "ready\n";) {
        std::istringstream fields(line);
        int number = 0;
        std::string tty;
        if (!(fields >> number >> tty)) {
            ADD_FAILURE() << "k41 said \"" << printable(line) << "\" before it was ready";
            break;
        }
        ttys[number] = tty;
    }
}

int LiveRig::stop(int signal) {
    k41_->signal(signal);
    const int status = k41_->wait(60s).value_or(-1);
    k41_.reset();
    return status;
}

// O_NOCTTY keeps the tty from becoming the test's controlling terminal, and O_NONBLOCK keeps open
// from waiting for a carrier.
Port::Port(const std::string& tty)
    : descriptor(rig::checked(open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), tty)) {}

void Port::send(std::string_view bytes) const { EXPECT_TRUE(descriptor.write_all(rig::text_bytes(bytes), 120s)); }

std::string Port::expect(std::string_view text, std::chrono::seconds limit) const {
    std::string input;
    // Reads single bytes so that whatever follows `text` stays for the next call. The limit
    // applies to each byte anew.
    for (std::uint8_t byte; !input.ends_with(text); input += static_cast<char>(byte)) {
        if (descriptor.read_all({&byte, 1}, limit)) continue;
        ADD_FAILURE() << "expected \"" << printable(text) << "\" and got \"" << printable(input.substr(0, 2000)) << '"';
        break;
    }
    return input;
}

std::string Port::command(const std::string& line) const {
    send(line + '\r');
    return expect("OK\r\n", 30s);
}

}  // namespace test
