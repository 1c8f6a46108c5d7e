// A program at one modem's tty, with a persistence process behind the modem. Everything that waits runs the rig's
// clock.
#pragma once

#include <string>
#include <string_view>

#include "rig/registry/registry.h"
#include "rig/rig.h"
#include "tests/support/trace.h"

namespace test {

using namespace k41::literals;
using k41::Duration;

// What the persistence process keeps.
struct MemoryStore final : rig::ItemStore {
    std::optional<Bytes> load(const std::string& name) override;
    bool store(const std::string& name, std::span<const u8> bytes) override;
    void set_aside(const std::string& name, const std::string&, const std::string&) override { items.erase(name); }

    std::map<std::string, Bytes> items;
    bool fails_writes = false;
};

struct ModemOptions {
    bool registry = true;  // whether a persistence process runs
    bool sound = false;
    const char* module = "k41.so";
    bool shaken = false;  // interrupts and timers overtake the controller at seeded points
    Duration uptime = {};
    // Instead of a private copy, the module that is linked into the test, whose variables and functions the test can
    // then reach: {init_module, cleanup_module}. Only one modem can have it, and a restart does not clear its state.
    std::optional<rig::ModuleEntry> linked = {};
};

class Terminal {
public:
    // Adds a modem to the rig, loads it and opens its port. Closing and unloading must leave nothing behind.
    Terminal(rig::Rig& rig, Trace& trace, const ModemOptions& options = {}, u64 seed = 1);
    Terminal(const Terminal&) = delete;
    ~Terminal();

    // Types `line` and a carriage return, and returns all that comes back up to the end of a result code's line.
    std::string reply_to(std::string_view line, Duration limit = 15_s);
    // The same as plain lines, without the echo and the empty ones: "090\nOK".
    std::string command(std::string_view line, Duration limit = 15_s);
    // Takes input up to the end of the next result code's line and returns that line; empty if none comes.
    std::string result(Duration limit = 100_s);
    // Leaves data mode with "+++AT"; returns the result.
    std::string escape();

    // Queues bytes; they go to the tty as it has room.
    void send(std::string_view bytes);
    std::size_t unsent() const { return output_.size() - written_; }
    void discard_output();
    // Waits for `text` and takes the input up to its end.
    bool wait_for(std::string_view text, Duration limit = 15_s);
    // Waits for `count` bytes and takes them, or what came.
    std::string receive(std::size_t count, Duration limit);
    std::string take_input() { return std::exchange(input, {}); }
    // A stalled program reads nothing from its tty.
    void stall(bool stalled);

    bool carrier() { return tty.modem_lines() & platform::modem_line::carrier; }
    void set_dtr(bool on) { tty.set_modem_lines(platform::modem_line::dtr, on); }
    void use_xon_xoff();  // both ways, in the tty's own settings

    void load();
    void open();
    void close();
    void restart();  // close, unload, load, open: only what is stored is left

    rig::Modem& modem;
    rig::TtyCore& tty;
    const int number;
    std::string input;       // read from the tty and not yet taken
    std::string transcript;  // what the last result() or command took
    std::string kernel_log;
    MemoryStore stored;

private:
    void serve_tty();
    void note(std::string_view direction, std::string_view bytes);

    rig::Clock& clock_;
    Trace& trace_;
    ModemOptions options_;
    rig::Clock::Alarm ready_;
    std::string output_;
    std::size_t written_ = 0;
    bool stalled_ = false;
};

}  // namespace test
