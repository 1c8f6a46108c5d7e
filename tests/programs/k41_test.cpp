// The programs, as a user runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <set>
#include <sstream>
#include <thread>

#include "modem/common/bytes.h"
#include "modem/common/crc.h"
#include "modem/controller/at/profile.h"
#include "modem/services/persistence.h"
#include "rig/host/private_folder.h"
#include "rig/host/wait_budget.h"
#include "rig/registry/folder_store.h"
#include "tests/support/build_folder.h"
#include "tests/support/call.h"
#include "tests/support/live_rig.h"

namespace {

using namespace test;
namespace fs = std::filesystem;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != text.npos; }

TEST(K41, RefusesBadOptionsAndAFolderInUseWithOneLine) {
    LiveRig rig;
    const std::string k41 = build_folder() / "k41";
    for (const char* options : {"--bogus", "--modems 0", "--speed fast", "--noise", "--noise=-45x", "--sound=1",
                                "--dir rig", "--dir /dev/null/x", "--channel nowhere", "--jitter 90"}) {
        const ShellResult result = rig.shell(k41 + " " + options);
        EXPECT_EQ(result.status, 2) << options;
        EXPECT_EQ(std::ranges::count(result.output, '\n'), 1) << result.output;
    }
    const ShellResult homeless = rig.shell("env -u HOME " + k41);
    EXPECT_EQ(homeless.status, 2);
    EXPECT_TRUE(contains(homeless.output, "--dir")) << homeless.output;
    for (const char* help : {"--help", "-h"}) {
        const ShellResult result = rig.shell(k41 + " " + help);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(contains(result.output, "--modems N") && contains(result.output, "(1 to 99, default 2)"))
            << result.output;
        EXPECT_TRUE(contains(result.output, "--jitter DEG") && contains(result.output, "voice-grade-worst"))
            << result.output;
    }
    EXPECT_EQ(fs::status(rig.dir / "101").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("AT"), "OK")) << "the first one has not been disturbed";
}

TEST(K41, JudgesAFolderByItsOwnerAndWhoMayWriteIt) {
    constexpr uid_t user = 1000;
    const struct {
        mode_t mode;
        uid_t owner;
        bool safe;
    } folders[] = {
        {S_IFDIR | 0700, user, true},      {S_IFDIR | 0755, user, true},  {S_IFDIR | 0777, user, false},
        {S_IFDIR | 01777, user, false},    {S_IFDIR | 0720, user, false}, {S_IFDIR | 0702, user, false},
        {S_IFDIR | 0700, user + 1, false}, {S_IFREG | 0600, user, false},
    };
    for (const auto& [mode, owner, safe] : folders) {
        struct stat status {};
        status.st_mode = mode;
        status.st_uid = owner;
        EXPECT_EQ(!rig::unsafe_folder(status, user), safe) << std::oct << mode << " of " << std::dec << owner;
    }
}

// k41 must refuse the folder `dir` with one line and leave what it found as it was.
void expect_refused(const fs::path& dir, const char* what) {
    const ShellResult result = Shell(build_folder().string() + "/k41 --dir " + dir.string()).finish(60s);
    EXPECT_EQ(result.status, 2) << what << ": " << result.output;
    EXPECT_EQ(std::ranges::count(result.output, '\n'), 1) << what << ": " << result.output;
    EXPECT_TRUE(result.output.starts_with("k41: " + dir.string()) && !contains(result.output, "filesystem"))
        << what << ": " << result.output;
    EXPECT_FALSE(fs::exists(dir / "outside")) << what;
}

// Each sets up the folder given to k41, which must then refuse it.
void refuses_folder(const std::function<void(const fs::path&)>& set_up, const char* what) {
    const ScratchFolder scratch;
    const fs::path dir = scratch.path / "rig";
    set_up(dir);
    expect_refused(dir, what);
}

TEST(K41, RefusesAFolderThatOthersCanChangeAndFollowsNoLinkInIt) {
    const auto made = [](const fs::path& dir, fs::perms mode) {
        fs::create_directory(dir);
        fs::permissions(dir, mode);
    };
    refuses_folder([](const fs::path& dir) { std::ofstream(dir) << "a file"; }, "a file");
    refuses_folder([&](const fs::path& dir) { made(dir, fs::perms::all); }, "writable by all");
    refuses_folder([&](const fs::path& dir) { made(dir, fs::perms::owner_all | fs::perms::group_all); },
                   "writable by the group");
    refuses_folder(
        [&](const fs::path& dir) {
            made(dir, fs::perms::owner_all);
            std::ofstream(dir / "101");
        },
        "a file for a modem's folder");
    refuses_folder(
        [&](const fs::path& dir) {
            made(dir, fs::perms::owner_all);
            made(dir / "101", fs::perms::all);
        },
        "a modem's folder that all can write");

    // A home folder behind a link where a modem's folder belongs keeps its mode and its files.
    const ScratchFolder home;
    fs::permissions(home.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(home.path / "country") << "mine";
    refuses_folder(
        [&](const fs::path& dir) {
            made(dir, fs::perms::owner_all);
            fs::create_directory_symlink(home.path, dir / "101");
        },
        "a link for a modem's folder");
    EXPECT_EQ(fs::status(home.path).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(std::vector(fs::directory_iterator(home.path), {}).size(), 1U);
    EXPECT_TRUE(fs::exists(home.path / "country"));
}

TEST(K41, RefusesAnotherUsersFolder) {
    if (geteuid() == 0) {
        // Root can give a folder away, and so try both places where one is taken.
        constexpr uid_t nobody = 65534;
        for (const char* modem_folder : {"", "101"}) {
            refuses_folder(
                [&](const fs::path& dir) {
                    fs::create_directories(dir / modem_folder);
                    fs::permissions(dir, fs::perms::owner_all);
                    ASSERT_EQ(chown((dir / modem_folder).c_str(), nobody, nobody), 0);
                },
                modem_folder);
        }
        return;
    }
    // Anyone else finds root's folders: "/" as the folder given, and "usr" where a modem's folder is made.
    const fs::path usr = "/usr";
    const fs::perms before = fs::status(usr).permissions();
    expect_refused("/", "root's folder");
    const rig::Descriptor top(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    try {
        rig::make_private_folder(top, "/", "usr");
        ADD_FAILURE() << "root's folder was taken for a modem's";
    } catch (const std::runtime_error& refusal) {
        EXPECT_TRUE(contains(refusal.what(), "belongs to another user")) << refusal.what();
    }
    EXPECT_EQ(fs::status(usr).permissions(), before);
}

// Started under a umask that would let everyone in, k41 still makes every folder that it makes its owner's alone.
TEST(K41, MakesEveryMissingFolderOwnerOnly) {
    const mode_t umask_before = umask(0);
    {
        LiveRig rig({"--modems", "1"}, "a/b/rig");
        for (const fs::path& folder : {rig.scratch.path / "a", rig.scratch.path / "a/b", rig.dir, rig.dir / "101"})
            EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
        for (const char* socket : {"outside", "101/kov"})
            EXPECT_EQ(fs::symlink_status(rig.dir / socket).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write)
                << socket;
    }
    umask(umask_before);
}

// Each sets up the folders above the one given to k41, or a link in its place, and k41 must refuse it.
TEST(K41, RefusesAFolderInsideOneThatOthersControlAndALinkInItsPlace) {
    constexpr uid_t nobody = 65534;
    const struct {
        const char* what;
        fs::perms mode;
        bool another_users;
        bool link;  // at the folder given, to a folder that would be safe
    } cases[] = {
        {"a folder that all can write", fs::perms::all, false, false},
        {"a folder that its group can write", fs::perms::owner_all | fs::perms::group_all, false, false},
        {"another user's folder", fs::perms::owner_all, true, false},
        {"a link in a sticky folder", fs::perms::all | fs::perms::sticky_bit, false, true},
        {"a link in a folder of ours", fs::perms::owner_all, false, true},
    };
    for (const auto& [what, mode, another_users, link] : cases) {
        if (another_users && geteuid() != 0) continue;  // only root can give a folder away
        const ScratchFolder scratch;
        const fs::path above = scratch.path / "above", dir = above / "rig", safe = scratch.path / "safe";
        fs::create_directory(above);
        fs::create_directory(safe);
        fs::permissions(safe, fs::perms::owner_all);
        if (link) fs::create_directory_symlink(safe, dir);
        fs::permissions(above, mode);
        if (another_users) {
            ASSERT_EQ(chown(above.c_str(), nobody, nobody), 0);
        }
        expect_refused(dir, what);
        EXPECT_TRUE(fs::is_empty(safe)) << what;
    }
}

// Starts k41 in `dir` and stops it once it is ready. Returns 0 if it was ready, or its exit status. `before` runs
// first in the shell that starts it.
int ready_or_refused(const fs::path& dir, int modems = 1, const std::string& before = "") {
    int ends[2];
    rig::checked(pipe2(ends, O_CLOEXEC), "pipe");
    const Port output{rig::Descriptor(ends[0])};
    rig::Child k41({"sh", "-c",
                    before + "exec " + (build_folder() / "k41").string() + " --modems " + std::to_string(modems) +
                        " --dir " + dir.string() + " 2>/dev/null"},
                   rig::Descriptor(ends[1]).get());
    std::string said;
    for (std::uint8_t byte; !said.ends_with("ready\n") && output.descriptor.read_all({&byte, 1}, 60s);)
        said += char(byte);
    if (!said.ends_with("ready\n")) return k41.wait(60s).value_or(-1);
    k41.signal(SIGTERM);
    return k41.wait(60s) == 0 ? 0 : -1;
}

// Another process swaps a folder's name with a link to a decoy, as fast as it can, while k41 starts again and again.
// k41 either refuses the link or works in the real folder: the decoy's files, and the file that its links lead to,
// stay as they were.
TEST(K41, WorksInTheFolderItCheckedWhileAnotherSwapsItsName) {
    for (const char* swapped : {"rig", "rig/101"}) {
        const ScratchFolder scratch;
        const fs::path dir = scratch.path / "rig", real = scratch.path / swapped, decoy = scratch.path / "decoy";
        const fs::path precious = scratch.path / "precious", link = real.string() + ".swap";
        fs::create_directories(dir / "101");
        fs::create_directories(decoy / "101");
        for (const fs::path& folder : {dir, dir / "101", decoy, decoy / "101"})
            fs::permissions(folder, fs::perms::owner_all);
        std::ofstream(precious) << "mine";
        fs::permissions(
            precious, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        std::ofstream(decoy / "101/tty101") << "mine";
        for (const char* name : {"outside", "101/kov"}) fs::create_symlink(precious, decoy / name);
        fs::create_directory_symlink(std::string(swapped) == "rig" ? decoy : decoy / "101", link);

        std::atomic<bool> swapping = true;
        std::jthread swapper([&] {
            while (swapping) renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        constexpr int starts = 50;
        int ready = 0;
        for (int start = 0; start < starts; ++start) {
            const int status = ready_or_refused(dir);
            EXPECT_TRUE(status == 0 || status == 2) << swapped << ": " << status;
            ready += status == 0;
        }
        swapping = false;
        swapper.join();
        EXPECT_EQ(fs::status(precious).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
            << swapped;
        EXPECT_TRUE(fs::is_regular_file(decoy / "101/tty101")) << swapped;
        for (const char* name : {"outside", "101/kov"}) EXPECT_TRUE(fs::is_symlink(decoy / name)) << swapped << name;
        std::cerr << swapped << " swapped: ready " << ready << " of " << starts << " starts\n";
    }
}

TEST(K41, SettingsOutliveTheProgramAndTheLastCloseForgetsTheRest) {
    LiveRig rig;
    Port(rig.tty(101)).command("ATS25=9&WS25=7");
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("ATS25?"), "009"));
    {
        const Port holder(rig.tty(101));
        Port(rig.tty(101)).command("ATS25=6");
        EXPECT_TRUE(contains(holder.command("ATS25?"), "006"));
    }
    EXPECT_EQ(rig.stop(), 0);
    EXPECT_FALSE(fs::is_symlink(rig.tty(101)));
    rig.start();
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("ATS25?"), "009"));
    EXPECT_TRUE(contains(Port(rig.tty(102)).command("ATS25?"), "005"));
}

// Programs such as minicom and cu lock a device by the last component of the name they were given
// ("LCK..tty101"), so two programs on two modems must be given two names. Each is a link in its modem's folder.
TEST(K41, EachModemsTtyHasANameOfItsOwnForLocks) {
    LiveRig rig({"--speed", "10", "--modems", "3"});
    std::set<std::string> lock_names;
    for (int number : {101, 102, 103}) {
        const fs::path tty = rig.tty(number);
        EXPECT_EQ(tty.parent_path(), rig.dir / std::to_string(number));
        EXPECT_TRUE(fs::read_symlink(tty).string().starts_with("/dev/pts/")) << tty;
        lock_names.insert("LCK.." + tty.filename().string());
    }
    EXPECT_EQ(lock_names.size(), 3u);
}

// The persistence processes that serve a modem's folder.
std::vector<pid_t> registries_of(const fs::path& folder) {
    const std::string registry = std::string("kovregistry") + '\0' + folder.string() + '\0';
    std::vector<pid_t> found;
    for (const auto& process : fs::directory_iterator("/proc")) {
        std::string command_line;
        std::getline(std::ifstream(process.path() / "cmdline"), command_line);
        if (command_line.ends_with(registry)) found.push_back(std::stoi(process.path().filename()));
    }
    return found;
}

// Sends a command line and returns its result: "OK" or "ERROR".
std::string result_of(const Port& port, const std::string& line) {
    port.send(line + '\r');
    std::string input;
    for (std::uint8_t byte; !input.ends_with("OK\r\n") && !input.ends_with("ERROR\r\n"); input += char(byte)) {
        if (!port.descriptor.read_all({&byte, 1}, 30s)) return "nothing: " + input;
    }
    return input.ends_with("OK\r\n") ? "OK" : "ERROR";
}

// Waits up to 5 s for the persistence processes of a modem's folder to be what `wanted` says, and returns them.
std::vector<pid_t> wait_for_registries(const fs::path& folder, const std::function<bool(std::vector<pid_t>)>& wanted) {
    std::vector<pid_t> now;
    for (int turns = 0; turns < 500 && !wanted(now = registries_of(folder)); ++turns) std::this_thread::sleep_for(10ms);
    return now;
}

// Another one than `before`, once it has started.
std::vector<pid_t> next_registry(const fs::path& folder, const std::vector<pid_t>& before) {
    return wait_for_registries(folder, [&](const auto& now) { return !now.empty() && now != before; });
}

// Whether the process holds a socket that is connected: the persistence process's link to its modem.
bool has_connected_socket(pid_t process) {
    std::vector<std::string> inodes;  // "socket:[123]" gives "123"
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(process) / "fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // Num RefCount Protocol Flags Type St Inode Path
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, references, protocol, flags, type, state, inode;
        fields >> num >> references >> protocol >> flags >> type >> state >> inode;
        if (state == "03" && std::ranges::find(inodes, inode) != inodes.end()) return true;
    }
    return false;
}

// Another one than `before`, once it has started and reached its modem: on a loaded machine starting a process can
// take longer than the modem waits for an answer when a port is opened.
std::vector<pid_t> next_connected_registry(const fs::path& folder, const std::vector<pid_t>& before) {
    std::vector<pid_t> next = next_registry(folder, before);
    for (int turns = 0; turns < 3000 && next.size() == 1 && !has_connected_socket(next[0]); ++turns)
        std::this_thread::sleep_for(10ms);
    return next;
}

bool registries_end(const fs::path& folder) {
    return wait_for_registries(folder, [](const auto& now) { return now.empty(); }).empty();
}

// A new process is started in place of one that was killed or has stalled, and a write is stored just when the modem
// says OK: one that waits too long for a stalled process is an error, and stays undone whatever that process does next.
TEST(K41, TheModemStoresWhatItSaysItStoresWhenItsPersistenceProcessIsKilledOrStalls) {
    LiveRig rig;
    const fs::path folder = rig.dir / "101";
    for (const int signal : {SIGKILL, SIGSTOP}) {
        std::string result;
        {
            std::optional<Port> port(rig.tty(101));
            ASSERT_EQ(result_of(*port, "ATS25=9&W"), "OK");
            const std::vector<pid_t> first = registries_of(folder);
            ASSERT_EQ(first.size(), 1U);
            kill(first[0], signal);
            result = result_of(*port, "ATS25=4&W");
            EXPECT_TRUE(signal != SIGSTOP || result == "ERROR") << result;
            const std::vector<pid_t> next = next_connected_registry(folder, first);
            EXPECT_EQ(next.size(), 1U) << strsignal(signal) << ": another process is started";
            if (registries_of(folder) == first) kill(first[0], SIGCONT);

            // The next open reads the settings back from the new process. On a loaded machine the new process may
            // not answer that first read in time, and the modem then keeps what it had; an open after it has settled
            // reads the stored value, which is what is checked.
            const char* const stored = result == "OK" ? "004" : "009";
            port.emplace(rig.tty(101));
            for (int opens = 1; opens < 5 && !contains(port->command("ATS25?"), stored); ++opens) {
                port.reset();
                std::this_thread::sleep_for(500ms);
                port.emplace(rig.tty(101));
            }
            EXPECT_TRUE(contains(port->command("ATS25?"), stored)) << strsignal(signal);
            EXPECT_EQ(result_of(*port, "AT&Z0=555"), "OK") << strsignal(signal);
        }
        EXPECT_EQ(rig.stop(), 0);
        EXPECT_TRUE(registries_of(folder).empty());
        rig.start();
        const std::string stored = Port(rig.tty(101)).command("ATS25?&V");
        EXPECT_TRUE(contains(stored, result == "OK" ? "004" : "009")) << strsignal(signal) << ", " << result;
        EXPECT_TRUE(contains(stored, "&Z0 =555")) << strsignal(signal);
    }
}

// A process that ends at once each time is not started for ever: once it has ended too often, writes are errors.
TEST(K41, APersistenceProcessThatKeepsEndingIsStartedAgainOnlyAFewTimes) {
    LiveRig rig;
    const fs::path folder = rig.dir / "101";
    std::vector<pid_t> running = registries_of(folder);
    int restarts = -1;
    for (; !running.empty() && restarts < 20; ++restarts) {
        kill(running[0], SIGKILL);
        running = next_registry(folder, running);
    }
    EXPECT_GT(restarts, 0);
    EXPECT_LT(restarts, 20);
    const Port port(rig.tty(101));
    EXPECT_EQ(result_of(port, "ATS25=9&W"), "ERROR");
    EXPECT_EQ(result_of(port, "AT"), "OK");
    EXPECT_TRUE(registries_of(folder).empty());
}

// What is planted in a modem's folder in place of its files never holds up the persistence process or makes it write
// a file elsewhere, and the settings are stored all the same. A process that was held up would outlive a killed k41.
TEST(K41, TheRegistryFollowsNoLinkAndWaitsForNoFifo) {
    const auto fifo = [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), S_IRUSR | S_IWUSR), 0); };
    const auto hard_link = [](const fs::path& at, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, at); };
    const struct {
        const char* name;
        std::function<void(const fs::path&, const fs::path&)> plant;
        int stop;
    } plantings[] = {
        {"profiles", fifo, SIGKILL},
        {"profiles.new", fifo, SIGTERM},
        {"profiles.new", hard_link, SIGTERM},
    };
    for (const auto& [name, plant, stop] : plantings) {
        LiveRig rig;
        rig.stop();
        const fs::path folder = rig.dir / "101", elsewhere = rig.scratch.path / "elsewhere";
        std::ofstream(elsewhere) << "mine";
        plant(folder / name, elsewhere);
        rig.start();
        {
            const Port port(rig.tty(101));
            for (const char* line : {"ATS25=9&W", "AT+GCI=B4"}) EXPECT_EQ(result_of(port, line), "OK") << name;
        }
        const std::vector<pid_t> running = registries_of(folder);
        EXPECT_EQ(running.size(), 1U) << name;
        rig.stop(stop);
        EXPECT_TRUE(registries_end(folder)) << name << ": the persistence process outlives k41";
        std::string contents;
        std::getline(std::ifstream(elsewhere), contents);
        EXPECT_EQ(contents, "mine") << name;
        rig.start();
        const std::string stored = Port(rig.tty(101)).command("ATS25?+GCI?");
        EXPECT_TRUE(contains(stored, "009") && contains(stored, "+GCI: B4")) << name << ": " << stored;
    }
}

// The slow disk (tests/support/slow_disk.cpp), preloaded into each k41 started while this lives. `slow` names the
// calls of its persistence processes that are held up, and for how long.
class SlowDisk {
public:
    SlowDisk() {
        slow("");
        for (const auto& [name, value] : variables_) {
            if (const char* before = std::getenv(name)) saved_.emplace_back(name, before);
            setenv(name, value.c_str(), 1);
        }
    }
    SlowDisk(const SlowDisk&) = delete;
    ~SlowDisk() {
        for (const auto& [name, value] : variables_) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

    // As "fsync-file 3000\nopenat 1500", or "" for a fast disk.
    void slow(const std::string& calls) const {
        std::ofstream(control_.string() + ".next") << calls;
        fs::rename(control_.string() + ".next", control_);
    }

private:
    ScratchFolder scratch_;
    const fs::path control_ = scratch_.path / "slow";
    const std::pair<const char*, std::string> variables_[3] = {
        {"LD_PRELOAD", build_folder() / "libslow_disk.so"},
        {"K41_SLOW_DISK", control_},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},  // the sanitizers' run-time may come after it
    };
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Whatever a slow disk does to a write, a restart finds what the modem's answer said: the new value after OK, the old
// one after ERROR, whether k41 was stopped or killed while the disk still held the write up.
TEST(K41, AfterAnyRestartAWriteThatAnsweredErrorLeavesTheOldValue) {
    const struct {
        const char* before;
        const char* write;
        const char* read;
        const char* old_value;
        const char* new_value;
    } settings[] = {
        {"AT+GCI=B5", "AT+GCI=3D", "AT+GCI?", "+GCI: B5", "+GCI: 3D"},
        {"AT*DEBUGON*NP=0", "AT*DEBUGON*NP=2", "AT*DEBUGON*NP?", "Method: 0", "Method: 2"},
        {"AT&Z0=111", "AT&Z0=999", "AT&V", "&Z0 =111", "&Z0 =999"},
    };
    const char* const disks[] = {"fsync-folder 3000", "fsync-file 3000", "renameat 3000"};
    const SlowDisk disk;
    LiveRig rig({"--modems", "1"});
    int scenario = 0;
    for (const auto& [before, write, read, old_value, new_value] : settings) {
        for (const char* slowed : disks) {
            const int stop = scenario++ % 2 == 0 ? SIGTERM : SIGKILL;
            std::string result;
            {
                const Port port(rig.tty(101));
                ASSERT_EQ(result_of(port, before), "OK") << before;
                disk.slow(slowed);
                result = result_of(port, write);
                disk.slow("");
            }
            rig.stop(stop);
            EXPECT_TRUE(registries_end(rig.dir / "101"));
            rig.start();
            const std::string stored = Port(rig.tty(101)).command(read);
            EXPECT_TRUE(contains(stored, result == "OK" ? new_value : old_value))
                << write << " with " << slowed << " answered " << result << ", and after " << strsignal(stop)
                << " the modem has " << stored;
        }
    }
}

// Whether a stored file is being written: the fresh file that the persistence process writes first.
bool writing(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (contains(entry.path().filename().string(), ".new-")) return true;
    return false;
}

// A persistence process whose k41 is killed in the middle of a write ends with it, and writes nothing over what the
// next k41 stores.
TEST(K41, APersistenceProcessEndsWithItsK41AndWritesNothingAfterIt) {
    const SlowDisk disk;
    LiveRig rig({"--modems", "1"});
    const fs::path folder = rig.dir / "101";
    {
        const Port port(rig.tty(101));
        disk.slow("fsync-file 6000");
        port.send("AT&Z0=222\r");
        for (int turns = 0; turns < 1000 && !writing(folder); ++turns) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(writing(folder));
        rig.stop(SIGKILL);
    }
    disk.slow("");
    rig.start();
    EXPECT_EQ(result_of(Port(rig.tty(101)), "AT&Z0=333"), "OK");
    EXPECT_EQ(registries_of(folder).size(), 1U) << "the first k41's process is still there";
    // Had it stayed, its slow write would end within 6 s.
    for (int turns = 0; turns < 1500 && registries_of(folder).size() > 1; ++turns) std::this_thread::sleep_for(10ms);
    rig.stop();
    rig.start();
    EXPECT_TRUE(contains(Port(rig.tty(101)).command("AT&V"), "&Z0 =333"));
}

// A disk that holds up every persistence request for 1.5 s costs the modems' clock about the persistence process's
// budget: the dozen requests of one port's open hold up another modem for a few seconds at most, not for all of them.
TEST(K41, ASlowDiskHoldsUpTheModemsOnlyForTheProcesssBudget) {
    const SlowDisk disk;
    LiveRig rig({"--speed", "1"});
    const Port other(rig.tty(102));
    other.command("AT");
    disk.slow("openat 1500");
    const Port slowed(rig.tty(101));
    for (int n = 0; n < 5; ++n) {
        other.send("AT\r");
        other.expect("OK\r\n", 5s);
    }
    EXPECT_TRUE(contains(slowed.command("AT"), "OK"));
}

std::string contents_of(const fs::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// Rewrites a stored profiles file so that it is sound as a file, and its image checksum is good, with `change` made.
void rewrite_profiles(const fs::path& profiles, const std::function<void(k41::controller::NvProfileStore&)>& change) {
    const auto size = fs::file_size(profiles);
    std::vector<u8> bytes(size - 2);
    std::ifstream(profiles, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    k41::controller::NvProfileStore image;
    std::memcpy(&image, bytes.data(), sizeof image);
    change(image);
    image.checksum = k41::nv_checksum(k41::bytes_of(image));
    std::ranges::copy(k41::bytes_of(image), bytes.begin());
    bytes.resize(size);
    k41::store_le16(&bytes[size - 2], ~k41::FrameCrc::of(std::span(bytes).first(size - 2)));
    std::ofstream(profiles, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A damaged file is set aside as it is read, and standard error says so. A profile that is sound as a file, with a
// good checksum, but holds what no command could have stored, has those values replaced by their factory ones, and the
// log says that too.
TEST(K41, ADamagedSettingIsSetAsideAndSaidAndAValueOutOfRangeIsNotLoaded) {
    LiveRig rig({"--modems", "1"});
    rig.log = rig.scratch.path / "log";
    const fs::path profiles = rig.dir / "101/profiles";
    Port(rig.tty(101)).command("AT&Z0=3004");
    rig.stop();
    const auto size = fs::file_size(profiles);
    fs::resize_file(profiles, size / 2);
    rig.start();
    EXPECT_FALSE(contains(Port(rig.tty(101)).command("AT&V"), "&Z0 =3004"));
    EXPECT_EQ(fs::file_size(rig.dir / "101/profiles.damaged"), size / 2);
    EXPECT_TRUE(contains(contents_of(*rig.log), "101/profiles is damaged: it is set aside as profiles.damaged"))
        << contents_of(*rig.log);

    Port(rig.tty(101)).command("AT&Z0=3004&W");
    rig.stop();
    rewrite_profiles(profiles, [](k41::controller::NvProfileStore& image) {
        image.profiles[0][1] = 179;  // S2, the escape character, which is 0 to 127
        image.numbers[0] = {'\x01', '\xf0', '3'};
    });

    rig.start();
    const std::string shown = Port(rig.tty(101)).command("ATS2?&V");
    const std::string active = shown.substr(0, shown.find("STORED PROFILE"));  // the stored one shows what is stored
    EXPECT_TRUE(contains(active, "S02:043") && !contains(active, "179")) << shown;
    EXPECT_TRUE(contains(shown, "&Z0 =  ") || contains(shown, "&Z0 =\r")) << shown;
    const std::string log = contents_of(*rig.log);
    EXPECT_TRUE(contains(log, "S2=179") && contains(log, "stored number 0")) << log;
}

// A profile that is sound but of another layout is kept for the version that wrote it, not overwritten, and said.
TEST(K41, AProfileOfAnotherLayoutIsSetAsideAndSaid) {
    LiveRig rig({"--modems", "1"});
    rig.log = rig.scratch.path / "log";
    const fs::path profiles = rig.dir / "101/profiles", aside = rig.dir / "101/profiles.other-version";
    Port(rig.tty(101)).command("AT&Z0=3004");
    rig.stop();
    rewrite_profiles(profiles, [](k41::controller::NvProfileStore& image) { image.version = {'5', '0', '8', '\0'}; });
    const std::string written = contents_of(profiles);
    rig.start();
    const Port port(rig.tty(101));
    EXPECT_FALSE(contains(port.command("AT&V"), "&Z0 =3004"));
    EXPECT_TRUE(contains(contents_of(*rig.log),
                         "101/profiles is in the layout of another version (\"508\"): it is set aside as "
                         "profiles.other-version"))
        << contents_of(*rig.log);
    port.command("AT&W");
    EXPECT_EQ(contents_of(aside), written);
    EXPECT_NE(contents_of(profiles), written);
}

// A write that the disk refuses, at the rename or at the folder's sync, is an error, and the log says why: the old
// value stays, for the modem and for the next k41.
TEST(K41, AWriteThatTheDiskRefusesIsAnErrorAndSaidSo) {
    const struct {
        const char* disk;
        const char* said;
    } failures[] = {
        {"fail-renameat 28", "101/profiles cannot be replaced: No space left on device"},
        {"fail-renameat 5", "101/profiles cannot be replaced: Input/output error"},
        {"fail-renameat 16", "101/profiles cannot be replaced: Device or resource busy"},
        {"fail-fsync-folder 5", "101/profiles is not known to be on the disk, as its folder cannot be synced"},
    };
    const SlowDisk disk;
    LiveRig rig({"--modems", "1"});
    rig.log = rig.scratch.path / "log";
    for (const auto& [failing, said] : failures) {
        rig.stop();
        rig.start();
        {
            const Port port(rig.tty(101));
            ASSERT_EQ(result_of(port, "AT&Z0=111"), "OK") << failing;
            disk.slow(failing);
            EXPECT_EQ(result_of(port, "AT&Z0=222"), "ERROR") << failing;
            disk.slow("");
        }
        EXPECT_TRUE(contains(Port(rig.tty(101)).command("AT&V"), "&Z0 =111")) << failing;
        rig.stop();
        rig.start();
        EXPECT_TRUE(contains(Port(rig.tty(101)).command("AT&V"), "&Z0 =111")) << failing;
        EXPECT_TRUE(contains(contents_of(*rig.log), said)) << failing << ": " << contents_of(*rig.log);
    }
}

// Names in a modem's folder that a set-aside file would have.
std::vector<std::string> set_aside_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        for (const char* mark : {".damaged", ".unreadable", ".not-a-file", ".other-version", ".wrong-size"})
            if (contains(name, mark)) found.push_back(name);
    }
    return found;
}

// A backup of the folder made with hard links, or a umask that withholds even the owner's reading, costs no setting:
// the files are read back, their owner's to read and write, and a write replaces the name and leaves the backup be.
TEST(K41, SettingsOutliveAHardLinkedBackupAndAUmaskThatWithholdsReading) {
    const struct {
        const char* what;
        mode_t writing_umask;
        bool backup;
    } cases[] = {
        {"a backup made with hard links", 022, true},
        {"umask 0477", 0477, false},
        {"umask 0777", 0777, false},
    };
    for (const auto& [what, writing_umask, backup] : cases) {
        LiveRig rig({"--modems", "1"});
        rig.stop();
        const mode_t umask_before = umask(writing_umask);
        rig.start();
        umask(umask_before);
        {
            const Port port(rig.tty(101));
            EXPECT_EQ(result_of(port, "AT&Z0=111"), "OK") << what;
            EXPECT_EQ(result_of(port, "AT+GCI=3D"), "OK") << what;
        }
        rig.stop();
        const fs::path backup_profiles = rig.scratch.path / "rig.bak/101/profiles";
        if (backup) {
            ASSERT_EQ(rig.shell("cp -al rig rig.bak").status, 0);
        }
        rig.start();
        {
            const Port port(rig.tty(101));
            const std::string stored = port.command("AT&V+GCI?");
            EXPECT_TRUE(contains(stored, "&Z0 =111") && contains(stored, "+GCI: 3D")) << what << ": " << stored;
            EXPECT_TRUE(set_aside_files(rig.dir / "101").empty())
                << what << ": " << set_aside_files(rig.dir / "101")[0];
            for (const char* name : {"profiles", "country"})
                EXPECT_EQ(fs::status(rig.dir / "101" / name).permissions(),
                          fs::perms::owner_read | fs::perms::owner_write)
                    << what << ": " << name;
            if (!backup) continue;
            const std::string backed_up = contents_of(backup_profiles);
            EXPECT_EQ(result_of(port, "AT&Z0=222"), "OK");
            EXPECT_EQ(contents_of(backup_profiles), backed_up) << "the backup is left as it was";
        }
    }
}

// What a program leaves unread as it closes the tty, such as a run of "A" that the command line takes a character a
// pass, is not for the program that opens it next, here a second later: its AT is answered at once.
TEST(K41, WhatTheLastProgramLeftUnreadIsNotTheNextOnes) {
    LiveRig rig({"--modems", "1", "--speed", "1"});
    for (const char* run : {"A", "a", "A "}) {
        {
            const Port port(rig.tty(101));
            port.command("AT");
            std::string runs;
            while (runs.size() < 32 * 1024) runs += run;
            port.descriptor.write_some(rig::text_bytes(runs));  // as much as the tty takes
        }
        std::this_thread::sleep_for(1s);
        const Port next(rig.tty(101));
        next.send("AT\r");
        const std::string reply = next.expect("OK\r\n", 10s);
        EXPECT_TRUE(reply == "AT\r\r\nOK\r\n") << run << ": " << reply.size() << " bytes came before OK";
    }
}

// Under a limit of open files too low for its modems, k41 says which limit it needs raised, to what, and makes nothing;
// under the limit that it names, it starts.
TEST(K41, ALimitOfOpenFilesTooLowForTheModemsIsSaidBeforeAnythingIsMade) {
    const ScratchFolder scratch;
    const fs::path dir = scratch.path / "rig";
    const ShellResult refused =
        Shell("ulimit -n 24 && exec " + (build_folder() / "k41").string() + " --modems 4 --dir " + dir.string())
            .finish(60s);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(std::ranges::count(refused.output, '\n'), 1) << refused.output;
    EXPECT_TRUE(contains(refused.output, "the limit of open files is 24 (ulimit -n)")) << refused.output;
    EXPECT_FALSE(fs::exists(dir)) << "nothing is made";

    const std::string need = "need ";
    const auto at = refused.output.find(need);
    ASSERT_NE(at, std::string::npos) << refused.output;
    const int needed = std::stoi(refused.output.substr(at + need.size()));
    EXPECT_EQ(ready_or_refused(dir, 4, "ulimit -n " + std::to_string(needed) + " && "), 0) << needed;
}

TEST(K41, ACallCarriesEveryByteBetweenThePseudoTerminalsAndACloseEndsIt) {
    LiveRig rig({"--speed=40"});
    std::optional<Port> caller(rig.tty(101));
    const Port answerer(rig.tty(102));
    answerer.command("ATS0=1");
    caller->send("ATDT102\r");
    for (const Port* end : {&std::as_const(*caller), &answerer}) end->expect("CONNECT 33600\r\n");

    // More than all the rings hold, so the writer is held up until the reader begins.
    const std::string bytes = all_byte_values() + random_bytes(60'000);
    std::jthread writer([&] { caller->send(bytes); });
    std::string received(bytes.size(), 0);
    EXPECT_TRUE(answerer.descriptor.read_all({reinterpret_cast<u8*>(received.data()), received.size()}, 200s));
    EXPECT_TRUE(received == bytes);
    writer.join();
    caller.reset();
    answerer.expect("NO CARRIER");
}

// A program that obeys the modem's XOFF, as its tty's own settings say.
Port obeying_xoff(const std::string& tty) {
    Port port(tty);
    termios settings{};
    tcgetattr(port.descriptor.get(), &settings);
    cfmakeraw(&settings);
    settings.c_iflag |= IXON;
    tcsetattr(port.descriptor.get(), TCSANOW, &settings);
    return port;
}

// A program killed while the modem holds it off leaves the tty stopped no more than a serial port's last close does.
TEST(K41, TheNextProgramCanWriteAfterOneThatWasKilledWhileHeldOff) {
    LiveRig rig({"--speed=40"});
    const Port answerer(rig.tty(102));
    answerer.command("ATS0=1");
    {
        const Port caller = obeying_xoff(rig.tty(101));
        caller.command("AT&K4");
        caller.send("ATDT102\r");
        for (const Port* end : {&caller, &answerer}) end->expect("CONNECT 33600\r\n");
        // The answerer reads nothing, so the modem soon stops the caller; a stop that outlasts 2 s is the XOFF.
        const std::string bytes = random_bytes(4096);
        auto last_write = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - last_write < 2s) {
            if (caller.descriptor.write_some(rig::text_bytes(bytes)) > 0) last_write = std::chrono::steady_clock::now();
        }
    }
    answerer.expect("NO CARRIER");
    const Port next = obeying_xoff(rig.tty(101));
    EXPECT_TRUE(next.descriptor.write_all(rig::text_bytes("AT\r"), 10s));
    next.expect("OK\r\n", 30s);
}

// A program of the same user that opens and closes the modem's tty as fast as it can during a call does not make a
// last close of it: the call stays up and carries every byte.
TEST(K41, OpeningAndClosingTheTtyDuringACallIsNoLastClose) {
    LiveRig rig({"--speed=1"});
    const Port caller(rig.tty(101)), answerer(rig.tty(102));
    answerer.command("ATS0=1");
    caller.send("ATDT102\r");
    for (const Port* end : {&caller, &answerer}) end->expect("CONNECT 33600\r\n");
    std::atomic<bool> done = false;
    std::jthread storm([&] {
        while (!done) close(open(rig.tty(101).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    });
    const std::string bytes = random_bytes(40'000);
    std::jthread writer([&] { caller.send(bytes); });
    std::string received(bytes.size(), 0);
    EXPECT_TRUE(answerer.descriptor.read_all({reinterpret_cast<u8*>(received.data()), received.size()}, 120s));
    done = true;
    EXPECT_TRUE(received == bytes) << "NO CARRIER came at " << received.find("NO CARRIER");
}

TEST(K41, TheMonitorSocketDeliversBlocks) {
    LiveRig rig({"--speed", "10", "--sound"});
    const Port tty(rig.tty(101));
    tty.command("ATH1");
    const rig::Descriptor monitor = rig::connect_to(rig.dir / "101/afe");
    std::array<i16, 99> block{};
    int blocks = 0;
    for (; blocks < 500 && std::ranges::max(block) < 5000; ++blocks) {
        ASSERT_TRUE(monitor.read_all(k41::bytes_of(block), 30s));
        ASSERT_EQ(block[2], 192);
    }
    EXPECT_LT(blocks, 500) << "no dial tone";
}

// Sends silence until a block is loud, and returns its share of energy at 2100 Hz.
double first_loud_block_at_2100_hz(const Port& line) {
    std::array<i16, 80> block{}, silence{};
    for (int loud = 0; loud<5; loud = std::ranges::max(block)> 500 ? loud + 1 : 0) {
        if (!line.descriptor.read_all(k41::bytes_of(block), 30s)) return 0;
        line.descriptor.write_all(k41::bytes_of(silence), 30s);
    }
    double re = 0, im = 0, energy = 0;
    for (int n = 0; const double sample : block) {
        re += sample * std::cos(2 * std::numbers::pi * 2100 * n / 8000);
        im += sample * std::sin(2 * std::numbers::pi * 2100 * n++ / 8000);
        energy += sample * sample;
    }
    return (re * re + im * im) / (40 * energy);
}

TEST(K41, TheOutsideLineCallsAndIsCalled) {
    LiveRig rig({"--speed", "20"});
    const Port tty(rig.tty(101));
    const auto request = [&](std::string_view text) {
        Port line(rig::connect_to(rig.dir / "outside"));
        line.send(text);
        return line;
    };
    for (const char* text : {"CALL 999\n", "CALL 200\n", "rubbish\n"})
        EXPECT_EQ(request(text).expect("\n"), "BUSY\n") << text;

    tty.command("AT+MS=V32B,0");
    {
        const Port line = request("WAIT\n");
        tty.send("ATDT200;\r");
        EXPECT_EQ(line.expect("\n"), "UP\n");
        std::jthread hang_up([&] {
            tty.expect("OK\r\n");
            tty.command("ATH");
        });
        std::array<u8, 160> block{};
        while (line.descriptor.read_all(block, 60s)) line.descriptor.write_all(std::array<u8, 160>{}, 60s);
        EXPECT_TRUE(line.descriptor.hung_up());
    }
    tty.command("ATS0=1");
    const Port line = request("CALL 101\n");
    EXPECT_EQ(line.expect("\n"), "UP\n");
    EXPECT_GT(first_loud_block_at_2100_hz(line), 0.9) << "the answer tone";
}

TEST(K41, OneSlowClientOfTheOutsideLineCannotHoldUpTheRest) {
    LiveRig rig({"--speed", "10"});
    const auto connect = [&] { return Port(rig::connect_to(rig.dir / "outside")); };
    EXPECT_EQ(connect().expect("\n", 30s), "BUSY\n") << "a client that sends no request is let go";

    const Port answerer(rig.tty(101)), other(rig.tty(102));
    answerer.command("ATS0=1");
    const Port slow = connect();
    slow.send("CALL 101\n");
    ASSERT_EQ(slow.expect("\n"), "UP\n");
    // Once hung up, the slow client asks again at once, while the line's budget is still spent.
    std::string asked_again;
    std::jthread answers([&] {
        std::array<u8, 160> block{};
        for (int blocks = 0; blocks < 20 && slow.descriptor.read_all(block, 30s); ++blocks) {
            std::this_thread::sleep_for(1900ms);
            slow.descriptor.write_all(block, 30s);
        }
        if (!slow.descriptor.hung_up()) return;
        const Port again = connect();
        again.send("WAIT\n");
        asked_again = again.expect("\n", 5s);
    });
    for (int n = 0; n < 3; ++n) {
        other.send("AT\r");
        other.expect("OK\r\n", 5s);
    }
    answers.join();
    EXPECT_TRUE(slow.descriptor.hung_up()) << "the slow client's call is hung up";
    EXPECT_EQ(asked_again, "BUSY\n") << "a new request while the line's budget is spent";
}

// A client that never answers is waited for as long as its budget allowed, and so has spent it: the next request is
// refused, not granted what is left of a millisecond.
TEST(WaitBudget, AnAnswerThatNeverComesSpendsTheWholeBudget) {
    using Clock = std::chrono::steady_clock;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const rig::Descriptor near(ends[0]), far(ends[1]);
    for (int turn = 0; turn < 5; ++turn) {
        rig::WaitBudget budget(2ms, 50ms, 10s);
        std::array<u8, 4> request{}, answer{};
        const auto begun = Clock::now();
        EXPECT_FALSE(near.ask(request, answer, budget.limit(1000ms, begun)));
        EXPECT_TRUE(budget.charge(Clock::now() - begun)) << turn;
    }
}

// A slow client that calls again each time it is hung up owes the line what it owed before, so the modems' clock loses
// about the line's budget over each window, not all of the client's time.
TEST(K41, ASlowClientThatCallsAgainCannotHoldUpTheRest) {
    LiveRig rig({"--speed", "1"});
    const Port other(rig.tty(102));
    other.command("AT");
    std::atomic<bool> done = false;
    std::atomic<int> calls = 0;
    std::jthread redialler([&] {
        while (!done) {
            const Port line(rig::connect_to(rig.dir / "outside"));
            line.send("CALL 300\n");
            if (line.expect("\n", 30s) != "UP\n") continue;
            ++calls;
            std::array<u8, 160> block{};
            while (!done && line.descriptor.read_all(block, 30s)) {
                std::this_thread::sleep_for(1900ms);
                line.descriptor.write_all(block, 30s);
            }
        }
    });
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + 25s;
    Clock::duration held_up{};
    int commands = 0;
    for (; Clock::now() < end; ++commands) {
        const auto sent = Clock::now();
        other.send("AT\r");
        other.expect("OK\r\n", 10s);
        held_up += std::max(Clock::duration{}, Clock::now() - sent - 100ms);
    }
    done = true;
    redialler.join();
    const double seconds = std::chrono::duration<double>(held_up).count();
    std::cerr << commands << " commands, " << calls << " calls, held up " << seconds << " s in 25 s\n";
    EXPECT_GT(calls, 0);
    EXPECT_LT(seconds, 8) << "the line's budget is 1 s over any 10 s";
}

// A storm of connections and closes from one program keeps no caller waiting once it is over.
TEST(K41, AStormOfConnectionsToTheOutsideLineKeepsNoCallerWaiting) {
    LiveRig rig({"--speed", "1"});
    {
        std::atomic<bool> done = false;
        std::jthread storm([&] {
            while (!done) rig::connect_to(rig.dir / "outside");
        });
        std::this_thread::sleep_for(3s);
        done = true;
    }
    rig::Descriptor socket;
    for (int turns = 0; turns < 500 && !(socket = rig::connect_to(rig.dir / "outside")); ++turns)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(socket);
    const Port caller(std::move(socket));
    caller.send("CALL 999\n");
    EXPECT_EQ(caller.expect("\n", 5s), "BUSY\n");
}

// Pseudo-terminals that are not the modem's, opened and closed as fast as they can be by another user where the test
// may become one, leave its clock alone.
TEST(K41, OtherPseudoTerminalsCannotStopTheClock) {
    LiveRig rig({"--speed", "1"});
    // The children spin until they are killed: however the test ends, they end with it, and with this process if it
    // is killed first.
    struct Storm {
        std::vector<pid_t> children;
        ~Storm() {
            for (const pid_t child : children) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
    } storm;
    const pid_t parent = getpid();
    for (int n = 0; n < 16; ++n) {
        if (const pid_t child = fork(); child != 0) {
            ASSERT_GT(child, 0) << std::strerror(errno);
            storm.children.push_back(child);
            continue;
        }
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
        constexpr uid_t nobody = 65534;
        if (getuid() == 0 && setuid(nobody) != 0) _exit(1);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || unlockpt(master) != 0) _exit(1);
        const std::string slave = ptsname(master);
        for (;;) close(open(slave.c_str(), O_RDWR | O_NOCTTY));
    }
    const Port tty(rig.tty(101));
    for (int n = 0; n < 10; ++n) {
        tty.send("AT\r");
        tty.expect("OK\r\n", 2s);
    }
}

// A write is kept only once the modem has taken the answer that says it is stored.
TEST(Registry, ADamagedFileCountsAsAbsentAndIsKeptAndAWriteNotTakenIsNot) {
    const ScratchFolder folder;
    rig::FolderStore store(folder.path);
    const std::vector<u8> old_value{1, 2, 3}, new_value{4, 5};
    EXPECT_FALSE(store.load("item"));
    ASSERT_TRUE(store.store("item", old_value));
    store.settle(true);
    EXPECT_EQ(store.load("item"), old_value);
    ASSERT_TRUE(store.store("item", new_value));
    store.settle(false);
    EXPECT_EQ(store.load("item"), old_value);
    EXPECT_EQ(std::vector(fs::directory_iterator(folder.path), {}).size(), 1U) << "the fresh file is removed";

    std::fstream(folder.path / "item") << 'x';
    EXPECT_FALSE(store.load("item"));
    ASSERT_TRUE(store.store("item", new_value));
    store.settle(true);
    EXPECT_EQ(store.load("item"), new_value);
    EXPECT_EQ(fs::file_size(folder.path / "item.damaged"), 5U);
    EXPECT_FALSE(rig::FolderStore(folder.path / "missing").store("item", new_value));
}

// A writer that dies after it has put a file in place, before the modem's receipt, leaves the old one under a second
// name; the next store puts it back, or removes the new file where there was none.
TEST(Registry, AWriteThatItsWriterDidNotLiveToSettleIsUndoneByTheNext) {
    const ScratchFolder folder;
    const std::vector<u8> old_value{1, 2, 3}, new_value{4, 5};
    {
        rig::FolderStore store(folder.path);
        ASSERT_TRUE(store.store("item", old_value));
        store.settle(true);
    }
    const pid_t writer = fork();
    if (writer == 0) {
        rig::FolderStore store(folder.path);
        _exit(store.store("item", new_value) && store.store("other", new_value) ? 0 : 1);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_EQ(status, 0);
    rig::FolderStore next(folder.path);
    EXPECT_EQ(next.load("item"), old_value);
    EXPECT_FALSE(next.load("other"));
    EXPECT_EQ(std::vector(fs::directory_iterator(folder.path), {}).size(), 1U);
}

// A file that its owner cannot read is intact as far as anyone knows: it is set aside in words of its own, not as
// damaged. Root reads every file, so under root the store runs as another user, who is given the folder.
TEST(Registry, AFileThatCannotBeReadIsSetAsideAsUnreadable) {
    constexpr uid_t nobody = 65534;
    const bool root = geteuid() == 0;
    const ScratchFolder folder;
    std::ofstream(folder.path / "item") << "intact";
    fs::permissions(folder.path / "item", fs::perms::owner_write);
    if (root) {
        ASSERT_EQ(chown(folder.path.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown((folder.path / "item").c_str(), nobody, nobody), 0);
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        dup2(ends[1], STDERR_FILENO);
        if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        _exit(rig::FolderStore(folder.path).load("item") ? 1 : 0);
    }
    close(ends[1]);
    int status = 0;
    waitpid(reader, &status, 0);
    const Port said{rig::Descriptor(ends[0])};
    const std::string line = said.expect("\n", 10s);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(contains(line, "/item cannot be read (Permission denied): it is set aside as item.unreadable")) << line;
    fs::permissions(folder.path / "item.unreadable", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(contents_of(folder.path / "item.unreadable"), "intact");
}

TEST(Registry, AFreshFileLeftByADeadWriterIsRemovedAndALiveOnesIsKept) {
    const ScratchFolder folder;
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string left = "item.new-" + std::to_string(dead) + "-1", live = "item.new-1-1";
    for (const std::string& name : {left, live, std::string("item.new-x")}) std::ofstream(folder.path / name) << 'x';
    fs::create_directory(folder.path / ("other.new-" + std::to_string(dead) + "-2"));

    rig::FolderStore store(folder.path);
    EXPECT_FALSE(fs::exists(folder.path / left));
    EXPECT_TRUE(fs::exists(folder.path / live)) << "its writer may still rename it";
    EXPECT_TRUE(fs::exists(folder.path / "item.new-x")) << "not a name that the store makes";
    EXPECT_TRUE(fs::exists(folder.path / ("other.new-" + std::to_string(dead) + "-2"))) << "not a file";
}

}  // namespace
