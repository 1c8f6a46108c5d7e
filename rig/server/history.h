// The last few samples of a signal.
#pragma once

#include <array>

namespace rig::server {

template <class Sample, int Length>
class History {
public:
    void push(Sample sample) {
        newest_ = (newest_ + Length - 1) % Length;
        twice_[newest_] = twice_[newest_ + Length] = sample;
    }
    const Sample& operator[](int age) const { return twice_[newest_ + age]; }

private:
    std::array<Sample, 2 * Length> twice_{};
    int newest_ = 0;
};

// The mean of the last `Length` samples.
template <class Sample, int Length>
class MovingMean {
public:
    Sample operator()(Sample sample) {
        sum_ += sample - past_[Length - 1];
        past_.push(sample);
        return sum_ / static_cast<double>(Length);
    }

private:
    History<Sample, Length> past_;
    Sample sum_{};
};

}  // namespace rig::server
