#include "rig/host/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace rig {
namespace {

constexpr Duration closing_wait = 5_s;  // for what the last user wrote to reach the controller
constexpr Duration last_command = 100_ms;
// The most that the kernel queues for one watch by default (fs.inotify.max_queued_events); a watch of one file has
// events without names.
constexpr std::size_t most_events = 16384;
// More than a pseudo-terminal holds: a user that has left can write no more.
constexpr std::size_t most_left = 1 << 20;

void make_raw(int master) {
    termios settings{};
    tcgetattr(master, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    settings.c_cflag |= CLOCAL | HUPCL;
    tcsetattr(master, TCSANOW, &settings);
}

// Settings made through the master act on the slave.
void discard_unread(int master) {
    if (termios settings{}; tcgetattr(master, &settings) == 0) tcsetattr(master, TCSAFLUSH, &settings);
}

// A serial port's last close forgets that the modem's XOFF had stopped it. The master keeps the slave in being, stopped
// or not, so here that is undone by hand: the line discipline lets output go again when its IXON is turned off.
void forget_xoff(int master) {
    termios settings{};
    if (tcgetattr(master, &settings) != 0 || !(settings.c_iflag & IXON)) return;
    settings.c_iflag &= ~IXON;
    tcsetattr(master, TCSANOW, &settings);
    settings.c_iflag |= IXON;
    tcsetattr(master, TCSANOW, &settings);
}

}  // namespace

PseudoTerminal::PseudoTerminal(Machine& machine, const Descriptor& folder, std::string name)
    : machine_(machine),
      folder_(folder.duplicate()),
      link_(std::move(name)),
      master_(checked(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), "pseudo-terminal")),
      opens_and_closes_(checked(inotify_init1(IN_NONBLOCK | IN_CLOEXEC), "inotify")) {
    checked(unlockpt(master_.get()), "pseudo-terminal");
    const std::filesystem::path slave = ptsname(master_.get());
    make_raw(master_.get());

    // The master reports a hang-up only once the slave has been open. Its mode is changed through it, not by name.
    {
        const Descriptor opened(checked(open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), slave));
        checked(fchmod(opened.get(), S_IRUSR | S_IWUSR), slave);
    }

    // Only this tty is watched: what other users do with theirs never reaches the queue.
    slave_watch_ = checked(inotify_add_watch(opens_and_closes_.get(), slave.c_str(), IN_OPEN | IN_CLOSE), slave);

    unlinkat(folder_.get(), link_.c_str(), 0);
    checked(symlinkat(slave.c_str(), folder_.get(), link_.c_str()), link_);
}

PseudoTerminal::~PseudoTerminal() { unlinkat(folder_.get(), link_.c_str(), 0); }

// The events show a close and an open that follow each other too quickly to be seen as a hang-up. All that are queued
// are read each turn, which the queue's own size bounds: a queue read more slowly than a program opens and closes
// the tty would overflow, and lose the events that keep the count.
//
// Two like events in a row that are still queued are merged into one, so the count can run low when two programs
// open the tty within one turn. The master's hang-up, which shows whether anyone has the tty open at all, then puts
// it right: a count that falls to none while someone still holds the tty is a merged open, not the last close.
// After an overflow the count is not known at all, and only the hang-up is: a port that someone still holds is not
// closed for what may be lost events. The tty is this user's alone, so no other user can add to this work.
void PseudoTerminal::count_users() {
    const bool was_abandoned = abandoned_, was_opened = opened_;
    alignas(inotify_event) std::array<std::uint8_t, 4096> events;
    bool overflowed = false;
    for (std::size_t read = 0, size = 0;
         read < most_events * sizeof(inotify_event) && (size = opens_and_closes_.read_some(events)) > 0; read += size) {
        for (std::size_t at = 0; at < size;) {
            const auto& event = *reinterpret_cast<const inotify_event*>(&events[at]);
            at += sizeof event + event.len;
            overflowed |= (event.mask & IN_Q_OVERFLOW) != 0;
            if (event.wd != slave_watch_) continue;
            if (event.mask & IN_OPEN) opened_ |= users_++ == 0;
            if ((event.mask & IN_CLOSE) && users_ > 0) abandoned_ |= --users_ == 0;
        }
    }
    const bool nobody = master_.hung_up();
    if (overflowed) {
        users_ = nobody ? 0 : 1;
        opened_ = !nobody && !machine_.tty.is_open();
        abandoned_ = nobody && machine_.tty.is_open();
    } else if (nobody && users_ > 0) {
        users_ = 0;
        abandoned_ = true;
    } else if (!nobody && users_ == 0) {
        users_ = 1;
        if (!machine_.tty.is_open()) {
            opened_ = true;  // its open is still queued
        } else if (!opened_) {
            abandoned_ = false;
        }
    }
    if (abandoned_ && !was_abandoned && !(opened_ && !was_opened)) take_what_was_left();
}

// Only while nobody has the tty open is what it holds surely the last user's. When the next one has come already,
// what each wrote cannot be told apart, and all of it is left for the next, whose input is never lost.
void PseudoTerminal::take_what_was_left() {
    if (!master_.hung_up()) return;
    std::array<std::uint8_t, 4096> bytes;
    for (std::size_t read = 1; left_.size() < most_left && read > 0;) {
        read = master_.read_some(std::span(bytes).first(std::min(bytes.size(), most_left - left_.size())));
        left_.append(reinterpret_cast<const char*>(bytes.data()), read);
    }
    left_may_be_next_users_ = !master_.hung_up();
}

void PseudoTerminal::open_port() {
    opened_ = false;
    abandoned_ = users_ == 0;
    busy_ = machine_.scheduler.spawn({"tty", machine_.owner}, [this] { machine_.tty.open(); });
}

void PseudoTerminal::close_port() {
    output_.clear();
    close_deadline_.reset();
    abandoned_ = false;
    if (master_.hung_up()) {
        tcflush(master_.get(), TCIFLUSH);
        discard_unread(master_.get());
    }
    if (!left_may_be_next_users_) left_.clear();
    left_may_be_next_users_ = false;
    forget_xoff(master_.get());
    busy_ = machine_.scheduler.spawn({"tty", machine_.owner}, [this] { machine_.tty.close(); });
}

// The host's own line discipline obeys the modem's XOFF, so that flag stays there.
void PseudoTerminal::forward_settings() {
    termios host{};
    if (tcgetattr(master_.get(), &host) != 0) return;
    const platform::Termios settings{host.c_iflag & platform::input_flag::send_xoff, host.c_cflag, host.c_cc[VSTART],
                                     host.c_cc[VSTOP]};
    if (settings != machine_.tty.termios()) machine_.tty.set_termios(settings);
}

// True if anything was moved or is still on its way to the controller.
bool PseudoTerminal::forward_input() {
    if (!left_.empty()) {
        left_.erase(0, machine_.tty.write(left_));
        return true;
    }
    std::array<std::uint8_t, 4096> bytes;
    const std::size_t count =
        master_.read_some(std::span(bytes).first(std::min(bytes.size(), machine_.tty.write_room())));
    machine_.tty.write({reinterpret_cast<const char*>(bytes.data()), count});
    return machine_.tty.unsent() > 0;
}

void PseudoTerminal::forward_output() {
    if (output_.empty()) output_ = machine_.tty.read();
    if (!output_.empty()) output_.erase(0, master_.write_some(text_bytes(output_)));
}

void PseudoTerminal::serve() {
    count_users();
    if (busy_ && !busy_->finished) return;
    if (!machine_.tty.is_open()) {
        if (opened_) open_port();
        return;
    }
    if (!abandoned_) {
        forward_settings();
        forward_input();
        forward_output();
        return;
    }

    // The last user has left. Unless the next is already here, what it wrote still gets its turn.
    const Ticks now = machine_.clock.now();
    if (!close_deadline_) {
        close_deadline_ = now + to_ticks(closing_wait);
        quiet_since_ = now;
    }
    if (!opened_ && forward_input()) quiet_since_ = now;
    machine_.tty.read();
    if (opened_ || now >= *close_deadline_ || now - quiet_since_ >= to_ticks(last_command)) close_port();
}

void PseudoTerminal::shut_down() {
    const auto idle = [this] { return !busy_ || busy_->finished; };
    machine_.clock.run_until(idle, 60_s);
    close_port();
    machine_.clock.run_until(idle, 60_s);
}

}  // namespace rig
