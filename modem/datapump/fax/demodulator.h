// The fax receiver's front end: from the block to the matched filter's two outputs a symbol. The block is mixed down
// to baseband eight samples at a time, each group only as it is needed, after the caller has made it ready (the hum
// filter): the group after the one that completes a symbol is made ready before the symbol is handed on, so that the
// processor can work on that group's chain of dependent steps beside the symbol's work. The baseband is taken at the
// far end's sampling instants by a quadratic B-spline through three samples, then filtered; both are linear, so the
// spline is folded into the filter's taps instead. The folded taps are worked out again only when the instant has
// moved, about once a symbol, and the filter runs only at the two instants a symbol whose outputs are wanted, instead
// of the spline at every sample. Where the processor has 256-bit lanes, the folding and the filter take sixteen taps at
// a time; both forms give the same sums, since they wrap.
#pragma once

#include <algorithm>
#include <span>

#include "modem/datapump/fax/scheme.h"
#include "modem/datapump/lowspeed/qam/wide_lanes.h"
#include "modem/veks/core/packed.h"

namespace k41::pump::fax {

class Demodulator {
public:
    static constexpr i64 one_sample = 1 << 30;
    static constexpr int group = 8;  // samples mixed at a time

    // Moves the sampling instant; later is positive.
    void shift(i64 amount) { phase_ += amount; }

    // Calls `symbol(outputs)` with the matched filter's two outputs for each symbol that the block completes, the
    // first's i and q in the low lanes and the second's in the high ones, and `prepare(first)` on each group of the
    // block, in order, before the group is mixed. The outputs are handed on in a register, since storing them and
    // loading them back would put the wait for the stores on the path from one symbol's instant to the next.
    template <class Symbol, class Prepare = decltype([](int) {})>
    void demodulate(const Scheme& scheme, std::span<const i16, legacy_block> block, Symbol symbol, Prepare prepare = {},
                    Lanes lanes = processor_lanes()) {
        keep_history();
        int mixed = 0;
        const auto mix_until = [&](int samples) {
            for (; mixed < samples; mixed += group) {
                prepare(mixed);
                mix(scheme.mixer, block, mixed);
            }
        };
        const int half = scheme.samples_per_symbol / 2;
        constexpr int end = history + legacy_block;
        for (int newest = history; newest < end; ++newest) {
            const auto take = [&] {
                if (++taken_ == half) {
                    mix_until(newest + 1 - history);
                    // The instant stays where it is until the second output, half a symbol on, unless it has just
                    // slipped back past this sample: where the taps are folded anew and that output falls in this
                    // block, both are worked out from them at once, and the symbol is handed on as its second output
                    // would have it.
                    if (lanes == Lanes::wide && phase_ >= 0 && fraction() != folded_at_ && newest + half < end) {
                        mix_until(newest + half + 1 - history);
                        const veks::I32x4 outputs = fold_both(scheme.matched, newest, newest + half);
                        newest += half;
                        taken_ = 0;
                        mix_until(std::min(newest + 1 - history + group, legacy_block));
                        symbol(outputs);
                    } else {
                        first_ = filter(scheme.matched, newest, lanes);
                    }
                } else if (taken_ == 2 * half) {
                    mix_until(newest + 1 - history);
                    const veks::I32x4 outputs = veks::as<veks::I32x4>(
                        _mm_unpacklo_epi64(veks::as<veks::Register>(first_),
                                           veks::as<veks::Register>(filter(scheme.matched, newest, lanes))));
                    taken_ = 0;
                    mix_until(std::min(newest + 1 - history + group, legacy_block));
                    symbol(outputs);
                }
            };
            // A sample is taken once, unless the instant has slipped past it: then it is passed by, or taken again.
            if (phase_ >= one_sample) {
                phase_ -= one_sample;
                continue;
            }
            // The instant moves only with a symbol, so while it stays within this sample the samples before the
            // next output are only counted.
            if (phase_ >= 0) {
                const int passed = std::min((taken_ < half ? half : 2 * half) - 1 - taken_, end - 1 - newest);
                taken_ += passed;
                newest += passed;
            }
            take();
            while (phase_ < 0) {
                phase_ += one_sample;
                take();
            }
        }
        mix_until(legacy_block);
    }

private:
    static constexpr int history = folded_length;

    void keep_history();
    void mix(const DownMixer& mixer, std::span<const i16, legacy_block> block, int first);
    // Folds the taps for the instant, and hands back the sums of the window at `i` and `q` with them.
    veks::I32x4 fold(const FoldingPairs& matched, const i16* i, const i16* q, Lanes lanes);
    // Folds the taps in 256-bit lanes, and hands back the sums of the windows that end with the samples `newest` and
    // `later`: the first's i and q in the low lanes, the second's in the high ones.
    veks::I32x4 fold_both(const FoldingPairs& matched, int newest, int later);
    // The spline's weights at the instant, in the pairs that the folding takes: (oldest, middle) and (newest, one
    // half).
    std::array<veks::Register, 2> weights();
    // With `Both`, the sums of the windows at `later_i` and `later_q` as well.
    template <bool Both>
    [[gnu::target("avx2")]] veks::I32x4 wide_fold(const FoldingPairs& matched, veks::Register older_weights,
                                                  veks::Register newest_weight, const i16* i, const i16* q,
                                                  const i16* later_i = nullptr, const i16* later_q = nullptr);

    // In 256-bit lanes, the taps before this go sixteen at a time, and the rest eight.
    static constexpr int wide_taps = folded_length / 16 * 16;
    // The filter's sums over the taps from `first` on, eight at a time, onto `sum`.
    static veks::I32x4 sums_from(int first, const i16* x, const i16* taps, veks::I32x4 sum) {
        using namespace veks;
        for (int k = first; k < folded_length; k += 8)
            sum += multiply_add(load_register(&x[k]), load_register(&taps[k]));
        return sum;
    }
    // The lanes of both parts are added across together, which takes fewer steps after the last product than adding
    // each part's own; the sums of the real and the imaginary part come first. Inline in both forms, so that the
    // wide form hands back one register instead of storing its lanes for the caller to load.
    [[gnu::always_inline]] static veks::I32x4 added_across(veks::I32x4 sum_i, veks::I32x4 sum_q) {
        using namespace veks;
        const Register low = _mm_unpacklo_epi32(as<Register>(sum_i), as<Register>(sum_q));
        const I32x4 halves = as<I32x4>(low) + as<I32x4>(_mm_unpackhi_epi32(as<Register>(sum_i), as<Register>(sum_q)));
        return halves + __builtin_shufflevector(halves, halves, 2, 3, 0, 1);
    }
    veks::I32x4 wide_sums(const i16* i, const i16* q) const;
    // Eight folded taps from `first` on.
    [[gnu::always_inline]] static veks::Register folded_taps(const FoldingPairs& matched, int first,
                                                             veks::Register older_weights,
                                                             veks::Register newest_weight) {
        using namespace veks;
        const auto taps = [&](int k) {
            return (multiply_add(load_register(&matched.older[2 * k]), older_weights) +
                    multiply_add(load_register(&matched.newest[2 * k]), newest_weight)) >>
                   15;
        };
        return pack(taps(first), taps(first + 4));
    }

    // The windows of the baseband's parts that end with the sample `newest`.
    const i16* window_i(int newest) const { return &i_[newest + 1 - folded_length]; }
    const i16* window_q(int newest) const { return &q_[newest + 1 - folded_length]; }

    // At the instant that the window ending with the sample `newest` has reached: i and q, and again.
    veks::I32x4 filter(const FoldingPairs& matched, int newest, Lanes lanes) {
        using namespace veks;
        const i16* const i = window_i(newest);
        const i16* const q = window_q(newest);
        return fraction() != folded_at_ ? fold(matched, i, q, lanes)
               : lanes == Lanes::wide
                   ? wide_sums(i, q)
                   : added_across(sums_from(0, i, folded_.data(), I32x4{}), sums_from(0, q, folded_.data(), I32x4{}));
    }

    // The fraction of a sample, in 2^-15, by which the instant follows the midpoint of the spline's first two samples.
    i32 fraction() const { return static_cast<i32>(std::max<i64>(phase_, 0) >> 15); }

    i64 phase_ = one_sample / 2;
    i32 folded_at_ = -1;   // the fraction that the folded taps are for
    int taken_ = 0;        // samples since the last symbol
    veks::I32x4 first_{};  // the symbol's first output, while it waits for the second

    alignas(16) std::array<i16, folded_length> folded_{};  // the first meets the oldest sample
    // The baseband's two parts, the last block after `history` samples of the one before.
    alignas(16) std::array<i16, history + legacy_block> i_{};
    alignas(16) std::array<i16, history + legacy_block> q_{};
};

}  // namespace k41::pump::fax
