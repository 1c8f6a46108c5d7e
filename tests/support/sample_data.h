// Data that compresses in different ways.
#pragma once

#include <string>

#include "modem/common/types.h"

namespace test {

std::string prose(std::size_t count, u64 seed = 1);  // common English words in random order
std::string runs(std::size_t count, u64 seed = 1);   // of one byte each, up to 600 long

// Stretches of prose, random bytes and runs in turn, each about `stretch` long.
std::string mixed_data(std::size_t count, std::size_t stretch, u64 seed = 1);

}  // namespace test
