// Takes a baseband signal at the far end's sampling instants, with a quadratic B-spline through the last three samples.
#pragma once

#include "modem/datapump/lowspeed/qam/iq.h"

namespace k41::pump {

class SplineResampler {
public:
    static constexpr i64 one_sample = 1 << 30;

    // Moves the sampling instant; later is positive.
    void shift(i64 amount) { phase_ += amount; }

    // Takes one sample and calls `output` with each resampled one: once, unless the instant has slipped past a sample.
    void resample(Iq sample, auto output) {
        oldest_ = middle_;
        middle_ = newest_;
        newest_ = sample;
        if (phase_ >= one_sample) {
            phase_ -= one_sample;
            return;
        }
        output(interpolate());
        while (phase_ < 0) {
            phase_ += one_sample;
            output(interpolate());
        }
    }

private:
    Iq interpolate() const {
        constexpr i32 half = 0x4000;
        const i32 mu = static_cast<i32>(std::max<i64>(phase_, 0) >> 15);
        const i32 half_square = mu * mu >> 16;
        return (oldest_ * (half_square - mu + half) + middle_ * (mu - 2 * half_square + half) +
                newest_ * half_square) >>
               15;
    }

    Iq oldest_, middle_, newest_;
    i64 phase_ = one_sample / 2;
};

}  // namespace k41::pump
