// Kernel memory, counted so that leaks show, with allocations that a test can make fail.
#pragma once

#include <cstddef>
#include <unordered_map>

namespace rig {

class Heap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    ~Heap();

    // New memory holds rubbish, as it would anywhere.
    void* allocate(std::size_t size);
    void release(void* block);

    // Lets `successes` more allocations through and fails the one after.
    void fail_after(long successes) { until_failure_ = successes; }
    void never_fail() { until_failure_ = -1; }
    bool failure_pending() const { return until_failure_ >= 0; }
    // Counts one allocation against fail_after(), for resources that are not memory of this heap.
    bool grants();

    std::size_t live_blocks() const { return blocks_.size(); }
    std::size_t live_bytes() const { return live_bytes_; }
    long allocations() const { return allocations_; }

private:
    std::unordered_map<void*, std::size_t> blocks_;
    std::size_t live_bytes_ = 0;
    long allocations_ = 0;
    long until_failure_ = -1;
};

}  // namespace rig
