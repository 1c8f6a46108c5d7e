/*
 * Hands out tracked malloc blocks: allocate records size by address, release looks it up again,
 * and the destructor frees whatever remains.
 */
#include "rig/kernel/heap.h"

#include <cstdlib>
#include <cstring>

#include "rig/kernel/fault.h"

namespace rig {

Heap::~Heap() {
    for (const auto& [block, size] : blocks_) std::free(block);
}

bool Heap::grants() {
    ++allocations_;
    // After fail_after(2) the counter goes 2, 1, 0: two calls pass, the third fails and leaves -1,
    // which lets later calls pass.
    return until_failure_ < 0 || until_failure_-- > 0;
}

void* Heap::allocate(std::size_t size) {
    constexpr std::size_t largest = 1 << 28;
    constexpr int rubbish = 0xA5;
    void* block = grants() && size <= largest ? std::malloc(size) : nullptr;
    if (!block) return nullptr;
    std::memset(block, rubbish, size);
    blocks_.emplace(block, size);
    live_bytes_ += size;
    return block;
}

void Heap::release(void* block) {
    if (!block) return;
    const auto entry = blocks_.extract(block);
    if (!entry) kernel_fault("memory that is not allocated was freed");
    live_bytes_ -= entry.mapped();
    std::free(block);
}

}  // namespace rig
