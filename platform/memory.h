// Kernel memory. Every allocation may fail and return null; freeing null does nothing.
#pragma once

#include <cstddef>

#pragma GCC visibility push(default)
namespace platform {

inline constexpr std::size_t page_size = 4096;

enum class Allocation { atomic, may_sleep };

void* allocate(std::size_t size, Allocation kind);
void release(void* block);

void* allocate_zeroed_pages(std::size_t count);
void release_pages(void* pages);

}  // namespace platform
#pragma GCC visibility pop
