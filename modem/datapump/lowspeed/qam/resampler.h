// Takes a baseband signal at the far end's sampling instants, with a quadratic B-spline through the last three samples.
#pragma once

#include "modem/datapump/lowspeed/qam/iq.h"

namespace k41::pump {

class SplineResampler {
public:
    static constexpr i64 one_sample = 1 << 30;

    // Moves the sampling instant; later is positive.
    void shift(i64 amount) { move_to(phase_ + amount); }

    // Takes one sample and calls `output` with each resampled one: once, unless the instant has slipped past a sample.
    void resample(Iq sample, auto output) {
        oldest_ = middle_;
        middle_ = newest_;
        newest_ = sample;
        if (phase_ >= one_sample) {
            move_to(phase_ - one_sample);
            return;
        }
        output(interpolate());
        while (phase_ < 0) {
            move_to(phase_ + one_sample);
            output(interpolate());
        }
    }

private:
    // The instant moves once a symbol, so its weights are worked out then, not for every sample.
    struct Weights {
        i32 oldest, middle, newest;
    };

    static constexpr Weights weights_at(i64 phase) {
        constexpr i32 half = 0x4000;
        const i32 mu = static_cast<i32>(std::max<i64>(phase, 0) >> 15);
        const i32 half_square = mu * mu >> 16;
        return {half_square - mu + half, mu - 2 * half_square + half, half_square};
    }

    void move_to(i64 phase) {
        phase_ = phase;
        weights_ = weights_at(phase);
    }

    Iq interpolate() const {
        return (oldest_ * weights_.oldest + middle_ * weights_.middle + newest_ * weights_.newest) >> 15;
    }

    Iq oldest_, middle_, newest_;
    i64 phase_ = one_sample / 2;
    Weights weights_ = weights_at(one_sample / 2);
};

}  // namespace k41::pump
