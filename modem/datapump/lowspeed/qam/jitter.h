// Predicts the next carrier phase error from the last N, by LMS. Phase jitter is periodic, and so can be foreseen.
#pragma once

#include <array>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filters.h"

namespace k41::pump {

template <int N>
class JitterPredictor {
public:
    // `pull` is what the last prediction missed by, times the step size.
    void adapt(i32 pull) {
        if (pull == 0) return;
        const i16 factor = sat16(pull);
        const i16* __restrict past = past_.data();
        for (int k = 0; k < N; ++k) accumulators_[k] += factor * past[k];
        for (int k = 0; k < N; ++k) taps_[k] = wrap16(round_shift(accumulators_[k], 16));
    }

    // Lets the taps fade, by 2^-shift.
    void leak(int shift) {
        for (i32& accumulator : accumulators_) accumulator -= accumulator >> shift;
    }

    // Takes the jitter just seen, and returns the next, times 2^15.
    i32 predict(i32 jitter) {
        past_.push(sat16(jitter));
        return 2 * Fir16x16(past_.data(), taps_.data(), N);
    }

private:
    DelayLine<i16, N> past_;
    std::array<i16, N> taps_{};          // Q14
    std::array<i32, N> accumulators_{};  // Q30
};

}  // namespace k41::pump
