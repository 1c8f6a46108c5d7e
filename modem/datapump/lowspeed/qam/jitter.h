// Predicts the next carrier phase error from the last N, by LMS. Phase jitter is periodic, and so can be foreseen.
#pragma once

#include <array>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filters.h"
#include "modem/veks/core/packed.h"

namespace k41::pump {

template <int N>
class JitterPredictor {
    static_assert(N % 8 == 0);

public:
    // `pull` is what the last prediction missed by, times the step size.
    // Eight taps at a time. Each past value is paired with a zero, so that a multiply-add gives its product alone,
    // in 16-bit multiplies; a tap is the rounded high half of its accumulator, which packing leaves as it is.
    void adapt(i32 pull) {
        if (pull == 0) return;
        using namespace veks;
        const Register factor = as<Register>(I16x8{} + sat16(pull));
        const auto update = [&](i32* accumulator, Register pairs) {
            const I32x4 moved = as<I32x4>(load_register(accumulator)) + multiply_add(pairs, factor);
            store_register(accumulator, as<Register>(moved));
            return (moved + 0x8000) >> 16;
        };
        const i16* const past_values = past_.data();  // read once: the stores below might otherwise be its own
        for (int k = 0; k < N; k += 8) {
            const Register past = load_register(past_values + k);
            const Register low = _mm_unpacklo_epi16(past, Register{}), high = _mm_unpackhi_epi16(past, Register{});
            store_register(&taps_[k], pack(update(&accumulators_[k], low), update(&accumulators_[k + 4], high)));
        }
    }

    static constexpr int length = N;

    constexpr i16 tap(int k) const { return taps_[k]; }
    constexpr void set_tap(int k, i16 tap) {
        taps_[k] = tap;
        accumulators_[k] = tap * 0x10000;
    }

    // Takes the jitter just seen, and returns the next, times 2^15. The newest value is weighed on its own and the
    // others as they stood before it came, so that the filter does not read it back from where it was just stored,
    // which would wait for the store.
    i32 predict(i32 jitter) {
        const i16 newest = sat16(jitter);
        const i32 sum = newest * taps_[0] + Fir16x16(past_.data(), &taps_[1], N);
        past_.push(newest);
        return 2 * sum;
    }

private:
    DelayLine<i16, N> past_;
    std::array<i16, N + 8> taps_{};      // Q14; the last eight stay 0, so that the older values' filter fills registers
    std::array<i32, N> accumulators_{};  // Q30
};

}  // namespace k41::pump
