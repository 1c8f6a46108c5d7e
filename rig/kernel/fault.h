// The end of a run in which the module has broken one of the kernel's rules.
#pragma once

#include <string>

namespace rig {

[[noreturn]] void kernel_fault(const std::string& what);

}  // namespace rig
