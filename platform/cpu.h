// The processor: what it says it is, and the use of its floating-point unit from kernel context.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)
namespace platform {

struct CpuidLeaf {
    std::uint32_t eax, ebx, ecx, edx;
};

// Whether the identification flag of EFLAGS can be changed, which is how a processor says that it has CPUID.
bool has_cpuid();
CpuidLeaf cpuid(std::uint32_t leaf);

// Between the two, the x87 and SIMD registers and their control words are the caller's, in their default state.
// The bracket does not nest, and nothing inside it may sleep.
void fpu_begin();
void fpu_end();

}  // namespace platform
#pragma GCC visibility pop
