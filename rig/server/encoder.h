// The downstream encoder of ITU-T V.90 5.4: a frame's bits become six PCM levels.
#pragma once

#include "rig/server/messages.h"

namespace rig::server {

using PcmFrame = std::array<int, frame_slots>;

class DownstreamEncoder {
public:
    DownstreamEncoder() = default;
    DownstreamEncoder(Law law, Constellation constellation) : law_(law), constellation_(std::move(constellation)) {}

    // Whether the points are enough for the bits.
    static bool can_encode(const Constellation& constellation);

    int frame_bits() const { return constellation_.frame_bits; }

    // Scrambles and encodes; the first bit is the lowest.
    PcmFrame encode(std::uint64_t bits);

    // Each slot's largest magnitude.
    PcmFrame peaks() const;

private:
    using Signs = std::array<bool, frame_slots>;  // true is positive

    Signs differential_signs(unsigned data);
    Signs shaped_signs(unsigned data, const PcmFrame& magnitudes);
    void choose_inversion(Signs& signs, int first, int size, const PcmFrame& magnitudes);

    Law law_{};
    Constellation constellation_;
    DownstreamScrambler scrambler_;

    bool last_sign_ = false;
    bool last_odd_bit_ = false;
    Signs last_group_{};
    bool shaper_state_ = false;
    int running_sum_ = 0;
};

}  // namespace rig::server
