// Where the build has left the module and the programs: beside the running test.
#pragma once

#include <filesystem>

namespace test {

std::filesystem::path build_folder();

}  // namespace test
