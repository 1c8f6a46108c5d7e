// The seeds that a soak's many calls run through.
#pragma once

#include <cstdlib>
#include <sstream>
#include <vector>

#include "modem/common/types.h"

namespace test {

// Seeds 1 to 100, or those listed in K41_SEEDS (as "9 29"), to look again at the calls that failed.
inline std::vector<u64> soak_seeds() {
    std::vector<u64> seeds;
    if (const char* listed = std::getenv("K41_SEEDS")) {
        std::istringstream in(listed);
        for (u64 seed; in >> seed;) seeds.push_back(seed);
    } else {
        for (u64 seed = 1; seed <= 100; ++seed) seeds.push_back(seed);
    }
    return seeds;
}

}  // namespace test
