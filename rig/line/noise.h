// Seeded noise, cheap enough to run under every test: white Gaussian noise, and clicks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rig/line/line_time.h"
#include "rig/line/settings.h"

namespace rig {

// SplitMix64: any two seeds give unrelated streams.
class RandomBits {
public:
    explicit RandomBits(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    double uniform();  // from 0 to 1, both left out

private:
    std::uint64_t state_;
};

class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : random_(seed) {}

    // Adds white noise of the given rms value.
    void add_to(std::span<float> samples, float rms);

private:
    RandomBits random_;
};

// Clicks at moments of a Poisson process. Each is a short burst of one frequency in the voice band, of random sign.
class ImpulseNoise {
public:
    explicit ImpulseNoise(std::uint64_t seed) : random_(seed) {}

    // Adds the clicks that sound in the samples from line sample `first` on.
    void add_to(std::span<float> samples, LineIndex first, const Clicks& clicks);

private:
    struct Click {
        LineIndex start;
        double hz;
        float peak;  // signed
    };

    LineIndex gap(double per_minute);

    RandomBits random_;
    LineIndex next_ = -1;  // the moment of the next click, when one is due
    std::vector<Click> sounding_;
};

}  // namespace rig
