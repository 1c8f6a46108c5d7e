// What the digital server offers, and what the network between it and the codec does to its signal.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "rig/line/settings.h"

namespace rig {

enum class Law { mu, a };

struct TrunkSettings {
    Law law = Law::mu;
    double pad_db = 0;  // downstream
    // Bit n stands for slot n of the six-symbol frame.
    unsigned robbed_slots = 0;
    unsigned alternating_slots = 0;  // downstream, robbed for a bit that changes with every frame
    bool half_step_decoder = false;  // the codec knows of the robbed bits, and decodes to the middle of the pair
    bool reversed_pair = false;      // tip and ring are swapped
};

struct ServerOptions {
    TrunkSettings trunk = {};
    LineSettings loop = default_server_loop;

    std::uint32_t downstream_rates = (1 << 22) - 1;  // bit k: (k + 21) * 8000 / 6 bit/s
    int highest_upstream_rate = 48'000;
    bool sixteen_points = false;  // and eight levels under V.92: for the analog modem's messages
    int trellis_states = 16;
    bool expanded_constellation = false;
    bool asks_for_silence = false;  // in every renegotiation under V.92
    std::uint32_t jd_flips = 0;     // a hostile server: these of Jd's information bits are inverted, under a good CRC

    bool v92 = true;
    bool quick_connect = true;
    int hold_time_code = 5;  // what a request for hold is granted: 5 is a minute, 0 refuses
    bool lapm = true;

    // Is told of each step of a call.
    std::function<void(std::string_view)> trace = {};
};

}  // namespace rig
