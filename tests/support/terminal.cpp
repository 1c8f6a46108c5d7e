/*
 * Plays the program at a modem's tty, and the process that keeps the modem's stored items. Sent
 * bytes queue in `output_` and go out as the tty takes them; arriving bytes gather in `input`,
 * where the waiting methods search and remove what they return. Both directions pass through
 * serve_tty, run from a clock timer whenever the tty reports itself ready, so the waiting methods
 * work by letting the clock run.
 */
#include "tests/support/terminal.h"

#include <gtest/gtest.h>

#include "modem/common/bytes.h"
#include "tests/support/build_folder.h"

namespace test {
namespace {

constexpr std::string_view result_codes[] = {
    "OK",   "CONNECT", "ERROR",     "NO CARRIER",  "NO DIALTONE", "NO ANSWER",
    "BUSY", "DELAYED", "BLACKLIST", "LINE IN USE", "+FCERROR",    "VCON",
};

// Where the first complete line with a result code begins and ends (after its line feed).
std::optional<std::pair<std::size_t, std::size_t>> find_result(std::string_view text) {
    // A code counts only once its line feed is in, so a CONNECT line is not taken before the rest
    // of it has arrived. Codes match as prefixes of the line.
    for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != text.npos; begin = end + 1) {
        for (const std::string_view code : result_codes) {
            if (text.substr(begin).starts_with(code)) return {{begin, end + 1}};
        }
    }
    return std::nullopt;
}

std::string plain_lines(std::string_view text) {
    std::string lines;
    for (const char c : text) {
        // Any run of CR and LF becomes one line feed, with none at the start or end:
        // "\r\n12\r\n\r\nOK\r\n" gives "12\nOK".
        const bool line_end = c == '\r' || c == '\n';
        if (!line_end || (!lines.empty() && lines.back() != '\n')) lines += line_end ? '\n' : c;
    }
    if (lines.ends_with('\n')) lines.pop_back();
    return lines;
}

void serve_requests(rig::Machine& machine, rig::ItemStore& items) {
    rig::ProcFs::File file(machine.proc, k41::persist_file_name);
    k41::PersistPacket packet;
    // Each request is answered in the same packet. A shut-down command ends the loop without an
    // answer.
    while (file.read(k41::bytes_of(packet)) > 0 && packet.command != k41::PersistCommand::shut_down) {
        rig::answer_request(items, packet);
        file.write(k41::bytes_of(packet));
    }
}

}  // namespace

std::optional<MemoryStore::Bytes> MemoryStore::load(const std::string& name) {
    return items.contains(name) ? std::optional(items[name]) : std::nullopt;
}

bool MemoryStore::store(const std::string& name, std::span<const u8> bytes) {
    if (!fails_writes) items[name].assign(bytes.begin(), bytes.end());
    return !fails_writes;
}

Terminal::Terminal(rig::Rig& rig, Trace& trace, const ModemOptions& options, u64 seed)
    : modem(rig.add_modem()),
      tty(modem.machine.tty),
      number(modem.number),
      clock_(rig.clock),
      trace_(trace),
      options_(options),
      ready_(rig.clock, [this] { serve_tty(); }) {
    rig::Machine& machine = modem.machine;
    machine.uptime_at_start = options.uptime;
    // The modem's number is mixed in so that modems sharing a seed are shaken differently.
    if (options.shaken) machine.scheduler.shake(seed * 1000 + number);
    machine.on_log = [this](const std::string& text) {
        kernel_log += text;
        note("log", text);
    };
    machine.on_debug_text = [this](const char* text) { note("   ", text); };
    // Only sets the timer, so that the tty is not read or written from within its own callback.
    tty.on_ready = [this] { ready_.set(clock_.now()); };
    load();
    open();
}

Terminal::~Terminal() {
    close();
    modem.unload();
    EXPECT_EQ(modem.machine.leftovers(), "") << "left behind by modem " << number;
    // These callbacks hold `this`. They are cleared after the unload, so that its log text still
    // reaches the trace.
    modem.machine.on_log = nullptr;
    modem.machine.on_debug_text = nullptr;
    tty.on_ready = nullptr;
}

void Terminal::load() {
    EXPECT_EQ(
        options_.linked ? modem.load(*options_.linked) : modem.load(build_folder() / options_.module, options_.sound),
        0);
    if (!options_.registry) return;
    // Each load starts a new process, but `stored` belongs to the terminal, so items outlast a
    // restart.
    modem.machine.scheduler.spawn({k41::persist_process_name, modem.machine.owner},
                                  [this] { serve_requests(modem.machine, stored); });
}

void Terminal::open() {
    EXPECT_EQ(modem.open(), 0);
    clock_.run_for(200_ms);  // the controller starts in its first pass
}

void Terminal::close() {
    modem.close();
    input.clear();
    discard_output();
    stalled_ = false;
}

void Terminal::restart() {
    close();
    modem.unload();
    load();
    open();
}

void Terminal::note(std::string_view direction, std::string_view bytes) {
    constexpr std::size_t shown = 100;
    trace_.add(std::to_string(number) + " " + std::string(direction) + " " + printable(bytes.substr(0, shown)));
}

void Terminal::serve_tty() {
    if (!stalled_ && tty.readable() > 0) {
        const std::string bytes = tty.read();
        // With a carrier, only chunks that open like a result code are noted, which keeps bulk
        // data out of the trace.
        if (!carrier() || bytes.starts_with("\r\n")) note("<- ", bytes);
        input += bytes;
    }
    // `written_` counts what the tty has taken of `output_`; the rest waits for the next call. A
    // stall holds up reading only.
    written_ += tty.write(std::string_view(output_).substr(written_));
    if (unsent() == 0) discard_output();
}

void Terminal::discard_output() {
    output_.clear();
    written_ = 0;
}

void Terminal::send(std::string_view bytes) {
    note("-> ", bytes);
    output_ += bytes;
    serve_tty();
}

void Terminal::stall(bool stalled) {
    stalled_ = stalled;
    serve_tty();
}

void Terminal::use_xon_xoff() {
    platform::Termios settings = tty.termios();
    settings.input_flags |= platform::input_flag::obey_xoff | platform::input_flag::send_xoff;
    tty.set_termios(settings);
}

bool Terminal::wait_for(std::string_view text, Duration limit) {
    std::size_t searched = 0, at = input.npos;
    const auto arrived = [&] {
        at = input.find(text, searched);
        // The next search starts one text length before the end, so a text split between two
        // arrivals is still found: for 7 characters and 20 bytes of input it resumes at 13.
        if (input.size() >= text.size()) searched = input.size() - text.size();
        return at != input.npos;
    };
    if (!clock_.run_until(arrived, limit)) return false;
    input.erase(0, at + text.size());
    return true;
}

std::string Terminal::receive(std::size_t count, Duration limit) {
    clock_.run_until([&] { return input.size() >= count; }, limit);
    std::string bytes = input.substr(0, count);
    input.erase(0, count);
    return bytes;
}

std::string Terminal::result(Duration limit) {
    std::optional<std::pair<std::size_t, std::size_t>> line;
    std::size_t seen = 0;
    // The input is searched again only when its length has changed. Bytes after the result line
    // stay in `input`, so data that follows a CONNECT is kept; on a time-out the transcript takes
    // everything.
    clock_.run_until([&] { return std::exchange(seen, input.size()) != input.size() && (line = find_result(input)); },
                     limit);
    transcript = input.substr(0, line ? line->second : input.size());
    input.erase(0, transcript.size());
    return line ? plain_lines(transcript.substr(line->first)) : "";
}

std::string Terminal::reply_to(std::string_view line, Duration limit) {
    // An earlier, unread result would otherwise be taken for this command's reply.
    input.clear();
    send(std::string(line) + '\r');
    result(limit);
    return transcript;
}

std::string Terminal::command(std::string_view line, Duration limit) {
    const std::string reply = reply_to(line, limit);
    const std::string echo = std::string(line) + '\r';
    // The echo is cut off only if it is there, so this works with echo on or off.
    return plain_lines(reply.starts_with(echo) ? reply.substr(echo.size()) : reply);
}

std::string Terminal::escape() {
    input.clear();
    send("+++AT\r");
    return result(15_s);
}

}  // namespace test
