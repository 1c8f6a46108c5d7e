/*
 * Reports the broken rule on stderr and aborts, so no caller continues.
 */
#include "rig/kernel/fault.h"

#include <cstdio>
#include <cstdlib>

namespace rig {

void kernel_fault(const std::string& what) {
    std::fprintf(stderr, "kernel fault: %s\n", what.c_str());
    std::abort();
}

}  // namespace rig
