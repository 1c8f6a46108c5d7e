// Seeded Gaussian noise, cheap enough to run under every test.
#pragma once

#include <cstdint>
#include <span>

namespace rig {

class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : state_(seed) {}

    // Adds white noise of the given rms value.
    void add_to(std::span<float> samples, float rms);

private:
    std::uint64_t next();

    std::uint64_t state_;
};

}  // namespace rig
