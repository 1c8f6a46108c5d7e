#include "modem/datapump/fax/demodulator.h"

#include <algorithm>

#include "modem/veks/core/packed.h"

namespace k41::pump::fax {

using namespace veks;

// Eight samples at a time: each sample goes into both halves of a pair, whose multiply-add with the split carrier
// value is the exact product; shifted down by 15 it fits 16 bits again.
void Demodulator::keep_history() {
    std::copy_n(i_.end() - history, history, i_.begin());
    std::copy_n(q_.end() - history, history, q_.begin());
}

void Demodulator::mix(const DownMixer& mixer, std::span<const i16, legacy_block> block, int n) {
    const auto mixed = [](Register twice, const i16* carrier) {
        return multiply_add(twice, load_register(carrier)) >> 15;
    };
    const Register x = load_register(&block[n]);
    const Register low = _mm_unpacklo_epi16(x, x), high = _mm_unpackhi_epi16(x, x);
    store_register(&i_[history + n], pack(mixed(low, &mixer.cosine[2 * n]), mixed(high, &mixer.cosine[2 * n + 8])));
    store_register(&q_[history + n],
                   pack(mixed(low, &mixer.minus_sine[2 * n]), mixed(high, &mixer.minus_sine[2 * n + 8])));
}

// The spline's weights for the oldest, middle and newest of its samples, in 2^-15, sum to one.
std::array<Register, 2> Demodulator::weights() {
    constexpr i32 half = 0x4000;
    const i32 mu = fraction();
    const i32 half_square = mu * mu >> 16;
    const i32 oldest = half_square - mu + half, middle = mu - 2 * half_square + half, newest = half_square;
    folded_at_ = mu;

    // Each pair is formed in one 32-bit value and then broadcast, which takes fewer steps than inserting its halves.
    const auto pairs = [](i32 a, i32 b) {
        return _mm_set1_epi32(static_cast<i32>(static_cast<u16>(a) | static_cast<u32>(b) << 16));
    };
    return {pairs(oldest, middle), pairs(newest, half)};
}

I32x4 Demodulator::fold(const FoldingPairs& matched, const i16* i, const i16* q, Lanes lanes) {
    const auto [older_weights, newest_weight] = weights();
    if (lanes == Lanes::wide) return wide_fold<false>(matched, older_weights, newest_weight, i, q);
    for (int k = 0; k < folded_length; k += 8)
        store_register(&folded_[k], folded_taps(matched, k, older_weights, newest_weight));
    return added_across(sums_from(0, i, folded_.data(), I32x4{}), sums_from(0, q, folded_.data(), I32x4{}));
}

I32x4 Demodulator::fold_both(const FoldingPairs& matched, int newest, int later) {
    const auto [older_weights, newest_weight] = weights();
    return wide_fold<true>(matched, older_weights, newest_weight, window_i(newest), window_q(newest), window_i(later),
                           window_q(later));
}

namespace {

// The pack works in each half of the register, so each set of eight folded taps is formed from four pairs of each
// half's sixteen: the pack then leaves the taps in order.
[[gnu::always_inline, gnu::target("avx2")]] inline wide::Register quarters(const i16* low, const i16* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_register(low)), load_register(high), 1);
}

}  // namespace

// Sixteen folded taps at a time, as two sets of eight packed together; then the rest eight at a time. The taps are
// stored for the symbol's other output, and this output's sums are taken from them as they are, without waiting to load
// them back; so are the later window's, where there is one. Four sums are added across together in fewer steps than two
// pairs.
template <bool Both>
[[gnu::target("avx2")]] I32x4 Demodulator::wide_fold(const FoldingPairs& matched, Register older_weights,
                                                     Register newest_weight, const i16* i, const i16* q,
                                                     const i16* later_i, const i16* later_q) {
    using namespace wide;
    const wide::Register older = _mm256_broadcastsi128_si256(older_weights);
    const wide::Register newest = _mm256_broadcastsi128_si256(newest_weight);
    wide::Register sum_i = _mm256_setzero_si256(), sum_q = _mm256_setzero_si256();
    wide::Register later_sum_i = _mm256_setzero_si256(), later_sum_q = _mm256_setzero_si256();
    for (int k = 0; k < wide_taps; k += 16) {
        wide::Register taps[2];
        for (int half = 0; half < 2; ++half) {
            const int first = 2 * (k + 4 * half);
            taps[half] = _mm256_srai_epi32(
                _mm256_add_epi32(
                    _mm256_madd_epi16(quarters(&matched.older[first], &matched.older[first + 16]), older),
                    _mm256_madd_epi16(quarters(&matched.newest[first], &matched.newest[first + 16]), newest)),
                15);
        }
        const wide::Register these = _mm256_packs_epi32(taps[0], taps[1]);
        store(&folded_[k], these);
        sum_i = _mm256_add_epi32(sum_i, _mm256_madd_epi16(load(&i[k]), these));
        sum_q = _mm256_add_epi32(sum_q, _mm256_madd_epi16(load(&q[k]), these));
        if constexpr (Both) {
            later_sum_i = _mm256_add_epi32(later_sum_i, _mm256_madd_epi16(load(&later_i[k]), these));
            later_sum_q = _mm256_add_epi32(later_sum_q, _mm256_madd_epi16(load(&later_q[k]), these));
        }
    }
    I32x4 rest_i = as<I32x4>(folded(sum_i)), rest_q = as<I32x4>(folded(sum_q));
    I32x4 later_rest_i = as<I32x4>(folded(later_sum_i)), later_rest_q = as<I32x4>(folded(later_sum_q));
    for (int k = wide_taps; k < folded_length; k += 8) {
        const veks::Register taps = folded_taps(matched, k, older_weights, newest_weight);
        store_register(&folded_[k], taps);
        rest_i += multiply_add(load_register(&i[k]), taps);
        rest_q += multiply_add(load_register(&q[k]), taps);
        if constexpr (Both) {
            later_rest_i += multiply_add(load_register(&later_i[k]), taps);
            later_rest_q += multiply_add(load_register(&later_q[k]), taps);
        }
    }
    if constexpr (!Both) {
        return added_across(rest_i, rest_q);
    } else {
        const auto pairs = [](I32x4 sum_i, I32x4 sum_q) {
            return as<I32x4>(_mm_unpacklo_epi32(as<veks::Register>(sum_i), as<veks::Register>(sum_q))) +
                   as<I32x4>(_mm_unpackhi_epi32(as<veks::Register>(sum_i), as<veks::Register>(sum_q)));
        };
        const veks::Register first = as<veks::Register>(pairs(rest_i, rest_q));
        const veks::Register later = as<veks::Register>(pairs(later_rest_i, later_rest_q));
        return as<I32x4>(_mm_unpacklo_epi64(first, later)) + as<I32x4>(_mm_unpackhi_epi64(first, later));
    }
}

// Sixteen taps at a time, then eight.
[[gnu::target("avx2")]] I32x4 Demodulator::wide_sums(const i16* i, const i16* q) const {
    using namespace wide;
    wide::Register sum_i = _mm256_setzero_si256(), sum_q = _mm256_setzero_si256();
    for (int k = 0; k < wide_taps; k += 16) {
        const wide::Register taps = load(&folded_[k]);
        sum_i = _mm256_add_epi32(sum_i, _mm256_madd_epi16(load(&i[k]), taps));
        sum_q = _mm256_add_epi32(sum_q, _mm256_madd_epi16(load(&q[k]), taps));
    }
    return added_across(sums_from(wide_taps, i, folded_.data(), as<I32x4>(folded(sum_i))),
                        sums_from(wide_taps, q, folded_.data(), as<I32x4>(folded(sum_q))));
}

}  // namespace k41::pump::fax
