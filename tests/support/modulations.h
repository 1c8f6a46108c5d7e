// Every data modulation up to V.32bis at each of its rates, as it is asked for at the tty, and the lines that each must
// work over. The tests of calls and the long runs share these tables.
#pragma once

#include <ostream>
#include <string>

#include "modem/common/types.h"
#include "rig/line/channels.h"

namespace test {

struct ModulationCase {
    const char* name;
    const char* carrier;  // the parameters of +MS
    int caller_bps, answerer_bps;
    bool tracks_carrier = false;

    std::string setting() const { return std::string("AT\\N0+MS=") + carrier; }
    friend std::ostream& operator<<(std::ostream& out, const ModulationCase& row) { return out << row.name; }
};

// clang-format off
inline constexpr ModulationCase modulations[] = {
    {"Bell103",      "BELL103,0",                300,   300},
    {"V21",          "V21,0",                    300,   300},
    {"V23",          "V23C,0",                   1200,  75},
    {"Bell212",      "BELL212,0",                1200,  1200,  true},
    {"V22",          "V22,0",                    1200,  1200,  true},
    {"V22bis_1200",  "V22B,0,0,1200,0,1200",     1200,  1200,  true},
    {"V22bis_2400",  "V22B,0",                   2400,  2400,  true},
    {"V32_4800",     "V32,0,0,4800,0,4800",      4800,  4800,  true},
    {"V32_9600",     "V32,0",                    9600,  9600,  true},
    {"V32bis_4800",  "V32B,0,0,4800,0,4800",     4800,  4800,  true},
    {"V32bis_7200",  "V32B,0,0,7200,0,7200",     7200,  7200,  true},
    {"V32bis_9600",  "V32B,0,0,9600,0,9600",     9600,  9600,  true},
    {"V32bis_12000", "V32B,0,0,12000,0,12000",   12000, 12000, true},
    {"V32bis_14400", "V32B,0",                   14400, 14400, true},
};
// clang-format on

struct LineCase {
    const char* name;
    rig::LineSettings settings;
};

inline constexpr LineCase lines[] = {
    {"default line", {}},
    {"25 dB loss", {.loss_db = 25}},
    {"300 ms delay", {.delay_ms = 300}},
    {"100 ppm", {.clock_ppm = 100}},
    {"5 Hz offset", {.carrier_offset_hz = 5}},
};

// Today's lines and the named test channels, one after the other as the seed goes up.
inline LineCase line_for_seed(u64 seed) {
    const u64 turn = seed % (std::size(lines) + std::size(rig::test_channels));
    if (turn < std::size(lines)) return lines[turn];
    const rig::TestChannel& channel = rig::test_channels[turn - std::size(lines)];
    return {channel.name.data(), channel.settings};
}

inline bool must_work(const ModulationCase& modulation, const LineCase& line) {
    return modulation.tracks_carrier || line.settings.carrier_offset_hz == 0;
}

inline std::string connect_at(int bps) { return "CONNECT " + std::to_string(bps); }

}  // namespace test
