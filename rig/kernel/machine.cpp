/*
 * Puts one computer together from its parts and tracks which machine is current. Each Scope saves
 * the previous pointer and restores it, so scopes must end in reverse order of their start.
 */
#include "rig/kernel/machine.h"

#include "rig/kernel/fault.h"

namespace rig {
namespace {

Machine* in_scope = nullptr;

}  // namespace

Machine::Scope::Scope(Machine& machine) : outer_(std::exchange(in_scope, &machine)) {}
Machine::Scope::~Scope() { in_scope = outer_; }

// Members are built in the order the class declares them, so heap and scheduler exist before pci
// and proc take references to them.
Machine::Machine(Clock& time) : clock(time), scheduler(*this, time), pci(heap), proc(scheduler), tty(*this) {}

Machine& Machine::current() {
    if (in_scope) return *in_scope;
    static Machine& host = *new Machine(*new Clock);  // outlives every static object that may free memory
    return host;
}

void Machine::call(const std::function<void()>& body, const Identity& identity) {
    const auto process = scheduler.spawn(identity, body);
    // Only the process ending stops the wait early.
    if (!clock.run_until([&] { return process->finished; }, 600_s)) kernel_fault(identity.name + " hangs");
}

std::string Machine::leftovers() const {
    std::string found = scheduler.leftovers();
    if (heap.live_blocks() > 0) {
        found += std::to_string(heap.live_bytes()) + " bytes in " + std::to_string(heap.live_blocks()) + " blocks; ";
    }
    if (pci.claimed_regions() > 0) found += "a register region; ";
    if (!proc.empty()) found += "a proc file; ";
    if (tty.driver()) found += "a tty driver; ";
    return found;
}

}  // namespace rig
