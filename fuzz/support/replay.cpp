// Without libFuzzer: runs a fuzzer on each file that is named, or that lies in a folder that is named.
#ifndef K41_FUZZING

#include <filesystem>
#include <fstream>
#include <vector>

#include "modem/common/types.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size);

namespace {

int replay(const std::filesystem::path& path) {
    int count = 0;
    if (is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) count += replay(entry);
    } else if (std::ifstream file{path, std::ios::binary}) {
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        const std::vector<u8> input(std::istreambuf_iterator<char>(file), {});
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) count += replay(argv[i]);
    return count > 0 ? 0 : 1;
}

#endif
