// Predicts the next carrier phase error from the last N, by LMS. Phase jitter is periodic, and so can be foreseen.
#pragma once

#include <array>

#include "modem/common/fixed_point.h"
#include "modem/datapump/dsp/filters.h"
#include "modem/datapump/lowspeed/qam/wide_lanes.h"
#include "modem/veks/core/packed.h"

namespace k41::pump {

template <int N>
class JitterPredictor {
    static_assert(N % 8 == 0);

public:
    // `pull` is what the last prediction missed by, times the step size; in 256-bit lanes where the processor has them.
    void adapt(i32 pull, Lanes lanes = processor_lanes()) {
        if (pull == 0) return;
        if (lanes == Lanes::wide)
            wide_adapt(sat16(pull));
        else
            adapt_from(0, sat16(pull));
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
    // From the tap `first` on, eight taps at a time. Each past value is paired with a zero, so that a multiply-add
    // gives its product alone, in 16-bit multiplies; a tap is the rounded high half of its accumulator, which packing
    // leaves as it is.
    void adapt_from(int first, i16 pull) {
        using namespace veks;
        const Register factor = as<Register>(I16x8{} + pull);
        const auto update = [&](i32* accumulator, Register pairs) {
            const I32x4 moved = as<I32x4>(load_register(accumulator)) + multiply_add(pairs, factor);
            store_register(accumulator, as<Register>(moved));
            return rounded_high_halves(moved);
        };
        const i16* const past_values = past_.data();  // read once: the stores below might otherwise be its own
        for (int k = first; k < N; k += 8) {
            const Register past = load_register(past_values + k);
            const Register low = _mm_unpacklo_epi16(past, Register{}), high = _mm_unpackhi_epi16(past, Register{});
            store_register(&taps_[k], pack(update(&accumulators_[k], low), update(&accumulators_[k + 4], high)));
        }
    }

    // Eight accumulators and their taps.
    [[gnu::always_inline, gnu::target("avx2")]] static wide::Register wide_update(i32* accumulator,
                                                                                  wide::Register pairs,
                                                                                  wide::Register factor) {
        using namespace wide;
        const Register moved = _mm256_add_epi32(load(accumulator), _mm256_madd_epi16(pairs, factor));
        store(accumulator, moved);
        return rounded_high_halves(moved);
    }

    // Sixteen taps at a time, then on as above.
    [[gnu::target("avx2")]] void wide_adapt(i16 pull) {
        using namespace wide;
        constexpr int lanes = 16, vectored = N / lanes * lanes;
        const Register factor = _mm256_set1_epi16(pull);
        const i16* const past_values = past_.data();
        for (int k = 0; k < vectored; k += lanes) {
            const Register past = swap_middle_fours(load(past_values + k)), zero = _mm256_setzero_si256();
            const Register first = _mm256_unpacklo_epi16(past, zero), last = _mm256_unpackhi_epi16(past, zero);
            store(&taps_[k], swap_middle_fours(_mm256_packs_epi32(wide_update(&accumulators_[k], first, factor),
                                                                  wide_update(&accumulators_[k + 8], last, factor))));
        }
        adapt_from(vectored, pull);
    }

    DelayLine<i16, N> past_;
    std::array<i16, N + 8> taps_{};      // Q14; the last eight stay 0, so that the older values' filter fills registers
    std::array<i32, N> accumulators_{};  // Q30
};

}  // namespace k41::pump
