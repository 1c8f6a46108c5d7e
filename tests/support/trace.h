// What happened during a test, on line time. It is printed if the test fails, or as it happens with K41_TRACE set in
// the environment.
#pragma once

#include <deque>
#include <string>

#include "rig/kernel/clock.h"

namespace test {

class Trace {
public:
    Trace(const rig::Clock& clock, u64 seed);
    Trace(const Trace&) = delete;
    ~Trace();

    void add(const std::string& event);

private:
    const rig::Clock& clock_;
    u64 seed_;
    bool live_;
    int failures_at_start_;
    std::deque<std::string> lines_;
};

// With control characters and the upper half as escapes.
std::string printable(std::string_view bytes);

}  // namespace test
