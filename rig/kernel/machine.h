// One computer's kernel. Several run on one clock; the platform's functions act on whichever is current.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/cpu.h"
#include "rig/kernel/clock.h"
#include "rig/kernel/heap.h"
#include "rig/kernel/pci_bus.h"
#include "rig/kernel/proc_fs.h"
#include "rig/kernel/scheduler.h"
#include "rig/kernel/tty_core.h"

namespace rig {

// A processor other than the host's. Leaves that it does not list read as 0.
struct Processor {
    bool has_cpuid = true;
    std::map<std::uint32_t, platform::CpuidLeaf> leaves;
};

class Machine {
public:
    // Makes a machine current while it lasts.
    class Scope {
    public:
        explicit Scope(Machine& machine);
        Scope(const Scope&) = delete;
        ~Scope();

    private:
        Machine* outer_;
    };

    explicit Machine(Clock& time);

    // Outside every scope this is a machine of its own, which serves module code that a program links and calls.
    static Machine& current();

    // Runs `body` as a process, and the clock until it has ended.
    void call(const std::function<void()>& body, const Identity& identity);
    void call(const std::function<void()>& body) { call(body, {"sh", owner}); }

    // What an unloaded module has left behind; empty if nothing.
    std::string leftovers() const;

    Clock& clock;
    Heap heap;
    Scheduler scheduler;
    PciBus pci;
    ProcFs proc;
    TtyCore tty;

    platform::UserId owner = 1000;
    std::optional<Processor> processor;
    Duration uptime_at_start = {};  // lets a test begin shortly before a counter wraps

    // The kernel log, and the debug text that the module formats and does not print.
    std::function<void(const std::string&)> on_log;
    std::function<void(const char*)> on_debug_text;
};

}  // namespace rig
