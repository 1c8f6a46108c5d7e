/*
 * Follows Linux's link to the running executable, then drops its name.
 */
#include "tests/support/build_folder.h"

namespace test {

std::filesystem::path build_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace test
