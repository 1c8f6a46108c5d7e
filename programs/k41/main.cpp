// k41: modems on pseudo-terminals. It builds the rig, paces its clock to real time, and between the clock's steps
// moves bytes to and from the host.
#include <sys/file.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <list>
#include <thread>

#include "programs/k41/hosted_modem.h"
#include "programs/k41/options.h"
#include "programs/k41/pacer.h"
#include "rig/host/outside_line.h"
#include "rig/host/private_folder.h"
#include "rig/host/wait_budget.h"
#include "rig/rig.h"
#include "rig/server/server.h"

namespace {

using namespace k41::literals;
namespace fs = std::filesystem;

constexpr k41::Duration step = 10_ms;

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;  // after a stop

// What each modem keeps open: two for its folder, the pseudo-terminal and its watch, the module's two mappings, the
// persistence socket and its process's connection; and with sound the monitor's socket. Beyond those and what is open
// already, some are open for a moment while a modem starts, and each client of a socket holds one.
constexpr int descriptors_per_modem = 8;
constexpr int descriptors_for_sound = 1;
constexpr int spare_descriptors = 16;

int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count - 1;  // the listing's own
}

// Checked before anything is made, so that a limit too low for the modems leaves no folder behind.
void check_descriptor_limit(const Options& options) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const int needed = open_descriptors() + spare_descriptors +
                       options.modems * (descriptors_per_modem + (options.sound ? descriptors_for_sound : 0));
    if (limit.rlim_cur >= static_cast<rlim_t>(needed)) return;
    throw std::runtime_error(std::to_string(options.modems) +
                             (options.modems == 1 ? " modem needs " : " modems need ") + std::to_string(needed) +
                             " open files, and the limit of open files is " + std::to_string(limit.rlim_cur) +
                             " (ulimit -n): raise it, or run fewer modems");
}

// The folder is ours while the descriptor is open.
rig::Descriptor claim(const fs::path& dir) {
    rig::Descriptor folder = rig::open_private_folder(dir);
    if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error(dir.string() + " is in use by another k41");
    return folder;
}

void run(const Options& options) {
    check_descriptor_limit(options);
    const rig::Descriptor claimed = claim(options.dir);
    const fs::path programs = fs::read_symlink("/proc/self/exe").parent_path();

    rig::Rig rig(options.line, options.seed);
    rig::OutsideLine outside(rig.exchange, rig::outside_number, claimed, "outside");
    rig::DigitalServer server(rig.exchange, rig::server_number);
    std::list<HostedModem> modems;
    for (int n = 0; n < options.modems; ++n) {
        rig::Modem& modem = rig.add_modem();
        modems.emplace_back(modem, claimed, options.dir, programs, options.sound);
        std::printf("%d %s\n", modem.number, modems.back().tty().c_str());
    }
    std::puts("ready");
    std::fflush(stdout);

    Pacer pacer(std::chrono::duration<double>(step.seconds()), options.speed, Pacer::Clock::now());
    while (!stop_requested) {
        for (HostedModem& modem : modems) modem.serve();
        outside.serve();
        rig.clock.run_for(step);
        const bool stopped = continued != 0;
        continued = 0;
        std::this_thread::sleep_until(pacer.next(Pacer::Clock::now(), rig::WaitBudget::take_waited(), stopped));
        while (const auto lag = pacer.report()) std::fprintf(stderr, "%s\n", lag->c_str());
    }
    for (HostedModem& modem : modems) modem.shut_down();
}

}  // namespace

int main(int argc, char** argv) try {
    const Options options = parse_options({argv + 1, argv + argc});
    if (options.help) return std::fputs(usage.c_str(), stdout) < 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, [](int) { stop_requested = 1; });
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGCONT, [](int) { continued = 1; });
    run(options);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "k41: %s\n", error.what());
    return 2;
}
