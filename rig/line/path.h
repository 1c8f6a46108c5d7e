// One direction of a connection: everything that reaches one jack.
#pragma once

#include "rig/line/network.h"
#include "rig/line/noise.h"

#include <limits>
#include <vector>

namespace rig {

class Path {
public:
    explicit Path(std::uint64_t seed) : noise_(seed) {}

    // Sets `count` samples of what `near` hears: noise, its own echoes and, unless it is null, the signal of `far`.
    void carry(const LineSettings& settings, Jack* far, Jack& near, LineIndex first, int count);

private:
    // The settings' levels as gains. A path is carried in stretches as short as a few samples when many cards share
    // the network, so they are worked out again only when the settings change.
    struct Gains {
        static constexpr double unset = std::numeric_limits<double>::quiet_NaN();  // equal to nothing
        double loss_db = unset, far_echo_db = unset, near_echo_db = unset, noise_dbm = unset;
        float loss = 1, far_echo = 1, near_echo = 1, noise = 1;
    };
    const Gains& gains_for(const LineSettings& settings);

    struct Biquad {
        double b0, b1, b2, a1, a2;
        double s1 = 0, s2 = 0;
    };

    // Adds `source` from `first` on, shifted by `offset_hz`, to `out`; `phase` is the shift's, in radians.
    void add_shifted(double offset_hz, double& phase, Track& source, LineIndex first, float gain, std::span<float> out);
    void shape(const BandShape& band, std::span<float> samples);
    static std::vector<Biquad> design(const BandShape& band);

    GaussianNoise noise_;
    Gains gains_;
    BandShape band_;
    std::vector<Biquad> sections_;
    double carrier_phase_ = 0, far_echo_phase_ = 0;
    std::vector<float> quadrature_;
};

}  // namespace rig
