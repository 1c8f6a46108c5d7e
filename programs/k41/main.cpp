// k41: modems on pseudo-terminals. It builds the rig, paces its clock to real time, and between the clock's steps
// moves bytes to and from the host.
#include <sys/file.h>

#include <csignal>
#include <cstdio>
#include <list>
#include <thread>

#include "programs/k41/hosted_modem.h"
#include "programs/k41/options.h"
#include "programs/k41/pacer.h"
#include "rig/host/outside_line.h"
#include "rig/host/private_folder.h"
#include "rig/rig.h"
#include "rig/server/server.h"

namespace {

using namespace k41::literals;
namespace fs = std::filesystem;

constexpr k41::Duration step = 10_ms;

volatile std::sig_atomic_t stop_requested = 0;

// The folder is ours while the descriptor is open.
rig::Descriptor claim(const fs::path& dir) {
    rig::Descriptor folder = rig::open_private_folder(dir);
    if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error(dir.string() + " is in use by another k41");
    return folder;
}

void run(const Options& options) {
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
        std::this_thread::sleep_until(pacer.next(Pacer::Clock::now()));
        if (const auto lag = pacer.report()) std::fprintf(stderr, "%s\n", lag->c_str());
    }
    for (HostedModem& modem : modems) modem.shut_down();
}

}  // namespace

int main(int argc, char** argv) try {
    const Options options = parse_options({argv + 1, argv + argc});
    if (options.help) return std::fputs(usage.c_str(), stdout) < 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, [](int) { stop_requested = 1; });
    std::signal(SIGPIPE, SIG_IGN);
    run(options);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "k41: %s\n", error.what());
    return 2;
}
