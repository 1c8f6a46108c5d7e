// Copies of the module run on one set of pages of code, which none of them may write.
#include "rig/kernel/module_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/build_folder.h"

namespace {

struct Mapping {
    std::string permissions;
    std::string file;  // device and inode
};

// The line of /proc/self/maps that holds an address.
Mapping mapping_of(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        Mapping mapping;
        std::string offset;
        std::string device;
        std::string inode;
        fields >> std::hex >> start >> dash >> end >> mapping.permissions >> offset >> device >> inode;
        if (start <= wanted && wanted < end) {
            mapping.file = device + " " + inode;
            return mapping;
        }
    }
    return {};
}

TEST(ModuleFile, CopiesRunOnTheSamePagesOfCode) {
    rig::ModuleFile first(test::build_folder() / "k41.so");
    rig::ModuleFile second(test::build_folder() / "k41.so");
    const auto code_of = [](const rig::ModuleFile& file) { return reinterpret_cast<const void*>(file.entry().init); };
    ASSERT_NE(code_of(first), code_of(second));

    const Mapping one = mapping_of(code_of(first));
    const Mapping other = mapping_of(code_of(second));
    EXPECT_EQ(one.permissions, "r-xp");
    EXPECT_EQ(other.permissions, "r-xp");
    EXPECT_EQ(one.file, other.file);
}

}  // namespace
