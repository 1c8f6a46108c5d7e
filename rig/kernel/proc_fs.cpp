/*
 * Lets tasks open, read, write and poll the files a module creates, and holds up removal while an
 * operation is still running. File::call is the gate to the module's functions: it lists the
 * caller in the entry's inside vector for as long as the operation lasts. Open files share
 * ownership of the entry, so it outlives its removal.
 */
#include "rig/kernel/proc_fs.h"

#include "platform/errors.h"
#include "rig/kernel/fault.h"

namespace rig {

using platform::ProcOperations;

bool ProcFs::create(const std::string& name, unsigned mode, const ProcOperations& operations) {
    return entries_.emplace(name, std::make_shared<Entry>(Entry{mode, platform::current_user(), operations, {}}))
        .second;
}

void ProcFs::remove(const std::string& name) {
    const auto node = entries_.extract(name);
    if (!node) kernel_fault("the proc file " + name + " was removed but does not exist");
    Entry& entry = *node.mapped();
    // Set before the wait, so that calls arriving meanwhile get an io error instead of entering
    // and prolonging it.
    entry.removed = true;
    for (Process* process : entry.inside) scheduler_.signal(*process);
    scheduler_.sleep_until(&entry, [&] { return entry.inside.empty(); });
}

template <class Operation, class... Arguments>
int ProcFs::File::call(Operation ProcOperations::*operation, Arguments... arguments) {
    // Must come first: after a failed lookup entry_ is null, and the destructor still gets here.
    if (error_) return error_;
    if (entry_->removed) return platform::error::io;
    if (!(entry_->operations.*operation)) return 0;
    Process* caller = scheduler_.current();
    entry_->inside.push_back(caller);
    const int result = (entry_->operations.*operation)(file_, arguments...);
    std::erase(entry_->inside, caller);
    // A remove may be sleeping on this entry until the last caller has left.
    scheduler_.wake(entry_.get());
    return result;
}

ProcFs::File::File(ProcFs& fs, const std::string& name, bool non_blocking)
    : scheduler_(fs.scheduler_), file_{.non_blocking = non_blocking} {
    constexpr unsigned others_may_read = 0004;
    constexpr platform::UserId root = 0;
    const auto found = fs.entries_.find(name);
    if (found == fs.entries_.end()) {
        error_ = no_such_file;
        return;
    }
    entry_ = found->second;
    const platform::UserId user = platform::current_user();
    // Group bits play no part: for a stranger, mode 0644 allows opening and 0600 does not.
    const bool allowed = user == entry_->owner || user == root || (entry_->mode & others_may_read);
    error_ = allowed ? call(&ProcOperations::open) : access_denied;
}

ProcFs::File::~File() { call(&ProcOperations::release); }

int ProcFs::File::read(std::span<std::uint8_t> buffer) {
    return call(&ProcOperations::read, buffer.data(), buffer.size());
}

int ProcFs::File::write(std::span<const std::uint8_t> bytes) {
    return call(&ProcOperations::write, bytes.data(), bytes.size());
}

bool ProcFs::File::readable() { return call(&ProcOperations::poll) > 0; }

}  // namespace rig
