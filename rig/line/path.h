// One direction of a connection: everything that reaches one jack.
#pragma once

#include "rig/line/cycles.h"
#include "rig/line/network.h"
#include "rig/line/noise.h"
#include "rig/line/shaping.h"

#include <limits>
#include <vector>

namespace rig {

class Path {
public:
    explicit Path(std::uint64_t seed) : noise_(seed), clicks_(RandomBits(~seed).next()) {}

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

    // Adds `source` around `centre`, shifted by `offset_hz` and jittered in phase, to `out`, whose first sample is
    // line sample `at`; `phase` is the shift's, in radians.
    void add_shifted(double offset_hz, const Jitter* jitter, double& phase, Track& source, LineIndex centre,
                     LineIndex at, float gain, std::span<float> out);
    void distort(const LineSettings& settings, LineIndex at, std::span<float> far_signal);
    void filter(std::span<float> samples);  // by `sections_`
    template <std::size_t count>
    static void filter_through(std::span<Biquad> sections, std::span<float> samples);
    static std::vector<Biquad> design(const BandShape& band);

    GaussianNoise noise_;
    ImpulseNoise clicks_;
    Gains gains_;
    BandShape band_;
    std::vector<Biquad> sections_;
    const ShapingFilter* shaping_ = &shaping_for(band_);
    Track unshaped_;  // what goes into `shaping_`, `shaping_.lead` samples ahead of what comes out
    double carrier_phase_ = 0, far_echo_phase_ = 0;
    std::vector<float> quadrature_;
    std::vector<double> angles_;  // of phase jitter; also the sines of amplitude jitter
    std::vector<Rotation> turns_;
};

}  // namespace rig
