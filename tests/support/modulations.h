// Every data modulation up to V.32bis at each of its rates, as it is asked for at the tty, and the lines that each must
// work over. The tests of calls and the long runs share these tables.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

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

// The test channels on which V.32bis and V.32 may choose less than their fastest rate, and the least that each must
// still reach. Both ends take the fastest rate that the error of their training allows (figures below: the equalised
// signal to noise, against that below which a rate is offered: 25.6 dB for 14400, 22.6 for 12000, 18.2 for 9600,
// 15.6 for 7200 and 13 for 4800), and a rate asked for above the line's reach goes down to it. On every other line
// and channel a call connects at the rate asked for.
struct ChannelReach {
    std::string_view channel;
    int v32bis_bps, v32_bps;
};

// clang-format off
inline constexpr ChannelReach reaches[] = {
    // 26.5 dB both ways; the calling modem adds 3 dB for the echo that it did not hear while it measured, so 14400
    // would need 28.6 there.
    {"toll",              12000, 9600},
    // 17.5 to 18.7 dB, about the threshold of 9600, at which this line makes errors; at 7200 and 4800 it makes none.
    {"voice-grade-worst", 7200,  4800},
};
// clang-format on

// The slowest rate at which a call of `modulation` over `line` is as it should be: the rate asked for, unless the
// line reaches less.
inline int least_rate(const ModulationCase& modulation, const LineCase& line) {
    const std::string_view carrier = modulation.carrier;
    const bool v32bis = carrier.starts_with("V32B"), v32 = !v32bis && carrier.starts_with("V32");
    for (const ChannelReach& reach : reaches)
        if ((v32bis || v32) && line.name == reach.channel)
            return std::min(modulation.caller_bps, v32bis ? reach.v32bis_bps : reach.v32_bps);
    return modulation.caller_bps;
}

// Whether `result` is a CONNECT from the least rate up to the one asked for.
inline bool connects_within_reach(const std::string& result, const ModulationCase& modulation, const LineCase& line) {
    constexpr std::string_view connect = "CONNECT ";
    if (!result.starts_with(connect)) return false;
    const int bps = std::atoi(result.c_str() + connect.size());
    return bps >= least_rate(modulation, line) && bps <= modulation.caller_bps && result == connect_at(bps);
}

}  // namespace test
