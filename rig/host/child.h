// A program of the host, started in a process group of its own, and ended with this object.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "rig/host/descriptor.h"

namespace rig {

class Child {
public:
    // `output`, unless it is negative, becomes its standard output, and `handed`, likewise, its descriptor
    // `handed_descriptor`. Throws std::system_error.
    explicit Child(const std::vector<std::string>& arguments, int output = -1, int handed = -1);

    static constexpr int handed_descriptor = 3;
    Child(const Child&) = delete;
    ~Child();

    void signal(int number) const;

    // Its exit status, or 128 plus the signal that ended it; nothing if it is still running after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

}  // namespace rig
