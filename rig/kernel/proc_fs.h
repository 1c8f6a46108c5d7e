// The proc file system: the files that a module creates, as processes open, read and write them.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "rig/kernel/scheduler.h"

namespace rig {

class ProcFs {
    struct Entry {
        unsigned mode;
        platform::UserId owner;
        platform::ProcOperations operations;
        std::vector<Process*> inside;
        bool removed = false;
    };

public:
    static constexpr int no_such_file = -2, access_denied = -13;

    // An open file. All its operations, destruction included, are for a task of the machine.
    class File {
    public:
        File(ProcFs& fs, const std::string& name, bool non_blocking = false);
        File(const File&) = delete;
        ~File();

        // 0, or why it did not open.
        int error() const { return error_; }
        int read(std::span<std::uint8_t> buffer);
        int write(std::span<const std::uint8_t> bytes);
        bool readable();

    private:
        template <class Operation, class... Arguments>
        int call(Operation platform::ProcOperations::*operation, Arguments... arguments);

        Scheduler& scheduler_;
        std::shared_ptr<Entry> entry_;
        platform::File file_;
        int error_ = 0;
    };

    explicit ProcFs(Scheduler& scheduler) : scheduler_(scheduler) {}

    bool create(const std::string& name, unsigned mode, const platform::ProcOperations& operations);
    void remove(const std::string& name);
    bool exists(const std::string& name) const { return entries_.contains(name); }
    bool empty() const { return entries_.empty(); }

private:
    Scheduler& scheduler_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace rig
