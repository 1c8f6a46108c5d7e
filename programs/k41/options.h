// The command line.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "rig/line/settings.h"

struct Options {
    std::filesystem::path dir;
    int modems = 2;
    double speed = 1;
    bool sound = false;
    rig::LineSettings line;
    std::uint64_t seed = 1;
    bool help = false;
};

extern const std::string usage;

// Throws std::invalid_argument, with a line for the user.
Options parse_options(std::span<char*> arguments);
