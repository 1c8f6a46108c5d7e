// The complex delay line and the LMS transversal filter under the V.22bis, V.32bis and fax equalisers.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/lowspeed/qam/iq.h"
#include "modem/datapump/lowspeed/qam/wide_lanes.h"
#include "modem/veks/core/packed.h"

namespace k41::pump {

// The last N points. Each is stored twice, N apart, so that they always read as one run, oldest first.
template <int N>
class IqLine {
public:
    constexpr void push(Iq x) {
        i_[oldest_] = i_[oldest_ + N] = static_cast<i16>(x.i);
        q_[oldest_] = q_[oldest_ + N] = static_cast<i16>(x.q);
        if (++oldest_ == N) oldest_ = 0;
    }

    constexpr const i16* i() const { return &i_[oldest_]; }
    constexpr const i16* q() const { return &q_[oldest_]; }
    constexpr Iq operator[](int k) const { return {i()[k], q()[k]}; }
    constexpr Iq ago(int pushes) const { return (*this)[N - 1 - pushes]; }

    // Both rails through one real filter, unscaled; the first tap meets the oldest point.
    constexpr Iq filter(std::span<const i16, N> taps) const {
        Iq sum;
        for (int k = 0; k < N; ++k) {
            sum.i += taps[k] * i()[k];
            sum.q += taps[k] * q()[k];
        }
        return sum;
    }

private:
    std::array<i16, 2 * N> i_{};
    std::array<i16, 2 * N> q_{};
    int oldest_ = 0;
};

// N complex Q15 taps. Each is the rounded high half of a 32-bit accumulator, so that the small corrections of
// data mode add up instead of being rounded away. An accumulator is kept with half a tap's step added, so that its
// high half, shifted down, is already the rounded tap.
//
// The 256-bit lanes unpack and pack within each 128-bit half. Paired with the unpacks of sixteen samples as they lie,
// the accumulators of each whole sixteen taps are kept in the order those give, taps 0-3, 8-11, 4-7 and 12-15, and the
// packs of the two unpacks' results give the taps back in order: neither the samples nor the taps are permuted on the
// way. The 128-bit form keeps them in the same order; the taps after the last whole sixteen are in order.
template <int N>
class IqTaps {
public:
    constexpr Iq operator[](int k) const { return {i_[k], q_[k]}; }
    constexpr const i16* real() const { return i_.data(); }
    constexpr const i16* imaginary() const { return q_.data(); }

    constexpr void set(int k, Iq tap) {
        i_[k] = static_cast<i16>(tap.i);
        q_[k] = static_cast<i16>(tap.q);
        fine_i_[slot(k)] = tap.i * 0x10000 + half_step;
        fine_q_[slot(k)] = tap.q * 0x10000 + half_step;
    }

    // Both rails through the taps; in 256-bit lanes where the processor has them.
    Iq filter(const IqLine<N>& line, Lanes lanes = processor_lanes()) const {
        return lanes == Lanes::wide ? wide_filter(line) : filter_from(0, line, veks::I32x4{}, veks::I32x4{});
    }

    // Lane j of each rail is the sum over the whole eights of taps of the j-th tap of the first four less the j-th of
    // the next four: the taps with a sign that turns every four.
    struct AlternatingSums {
        veks::I32x4 real, imaginary;
    };

    // One LMS step: every accumulator moves by error x conjugate(sample) x 2^Scale. The error is the wanted output
    // less the actual one, times the step size. Returns the new taps' alternating sums, which the step has in hand.
    template <int Scale>
    AlternatingSums adapt(const IqLine<N>& line, Iq error, Lanes lanes = processor_lanes()) {
        AlternatingSums sums;
        adapt<Scale>(line, error, sums, lanes);
        return sums;
    }

    // The same, storing the sums at `sums`: where the caller keeps them, the step stores them there itself, instead of
    // in a copy that the caller must read back and store again.
    template <int Scale>
    void adapt(const IqLine<N>& line, Iq error, AlternatingSums& sums, Lanes lanes = processor_lanes()) {
        const Iq e = clipped(error);
        const auto ei = static_cast<i16>(e.i), eq = static_cast<i16>(e.q);
        if (lanes == Lanes::wide)
            wide_step<Scale>(ei, eq, line.i(), line.q(), sums);
        else
            sums = step_from<Scale>(0, ei, eq, line.i(), line.q(), AlternatingSums{});
    }

    AlternatingSums alternating_sums() const {
        static_assert(N % 8 == 0);
        using namespace veks;
        AlternatingSums sums{};
        for (int k = 0; k < N; k += 8) {
            const Register t_i = load_register(&i_[k]), t_q = load_register(&q_[k]);
            sums.real += widen_low(t_i) - widen_high(t_i);
            sums.imaginary += widen_low(t_q) - widen_high(t_q);
        }
        return sums;
    }

private:
    static constexpr i32 half_step = 0x8000;  // of a tap, in its accumulator
    static constexpr int in_sixteens = N / 16 * 16;

    // Where tap k's accumulator is kept: within a whole sixteen, the second and third fours change places, which
    // swaps bits 2 and 3 of its number.
    static constexpr int slot(int k) {
        if (k >= in_sixteens) return k;
        return (k & ~12) | (k & 4) << 1 | (k & 8) >> 1;
    }

    static constexpr std::array<i32, N> starting_accumulators() {
        std::array<i32, N> accumulators{};
        accumulators.fill(half_step);
        return accumulators;
    }

    // From the tap `first` on, eight taps at a time, each rail's four products in their own lanes, onto sums already
    // in four lanes; then one by one. The real and imaginary lanes are formed before the lanes are summed, which halves
    // the sums across lanes. The sums wrap, as they would one by one, and so come out the same in any order.
    Iq filter_from(int first, const IqLine<N>& line, veks::I32x4 real, veks::I32x4 imaginary) const {
        using namespace veks;
        const i16* xi = line.i();
        const i16* xq = line.q();
        constexpr int lanes = 8, vectored = N / lanes * lanes;
        const auto add = [&](int k, Register x_i, Register x_q) {
            const Register t_i = load_register(&i_[k]), t_q = load_register(&q_[k]);
            real += multiply_add(x_i, t_i) - multiply_add(x_q, t_q);
            imaginary += multiply_add(x_i, t_q) + multiply_add(x_q, t_i);
        };
        int k = first;
        for (; k < vectored_before_newest; k += lanes) add(k, load_register(xi + k), load_register(xq + k));
        if (k < vectored) {
            add(k, newest_eight(xi + k), newest_eight(xq + k));
            k += lanes;
        }
        Iq sum{sum_of_lanes(real), sum_of_lanes(imaginary)};
        for (; k < N; ++k) sum += Iq{xi[k] * i_[k] - xq[k] * q_[k], xi[k] * q_[k] + xq[k] * i_[k]};
        return rounded(sum, 15);
    }

    // Where the line's length is a whole number of eights, its newest samples, which the pushes have just stored one
    // by one, are the last eight's. A load of all eight would wait for those stores to finish, where loads of each
    // sample's own size take it straight from its store: the four newest are put in one by one.
    static constexpr int vectored_before_newest = N % 8 == 0 ? N - 8 : N / 8 * 8;
    static veks::Register newest_eight(const i16* x) {
        veks::Register eight = veks::load_register<8>(x);
        eight = _mm_insert_epi16(eight, x[4], 4);
        eight = _mm_insert_epi16(eight, x[5], 5);
        eight = _mm_insert_epi16(eight, x[6], 6);
        return _mm_insert_epi16(eight, x[7], 7);
    }

    // Sixteen taps at a time, then on as above.
    [[gnu::target("avx2")]] Iq wide_filter(const IqLine<N>& line) const {
        using namespace wide;
        constexpr int lanes = 16, vectored = vectored_before_newest / lanes * lanes;
        const i16* xi = line.i();
        const i16* xq = line.q();
        Register real = _mm256_setzero_si256(), imaginary = _mm256_setzero_si256();
        for (int k = 0; k < vectored; k += lanes) {
            const Register x_i = load(xi + k), x_q = load(xq + k), t_i = load(&i_[k]), t_q = load(&q_[k]);
            real = _mm256_add_epi32(real, _mm256_sub_epi32(_mm256_madd_epi16(x_i, t_i), _mm256_madd_epi16(x_q, t_q)));
            imaginary =
                _mm256_add_epi32(imaginary, _mm256_add_epi32(_mm256_madd_epi16(x_i, t_q), _mm256_madd_epi16(x_q, t_i)));
        }
        return filter_from(vectored, line, veks::as<veks::I32x4>(folded(real)),
                           veks::as<veks::I32x4>(folded(imaginary)));
    }

    // The error as pairs for the samples' interleaved rails: one multiply-add of a sample's pair gives ei xi + eq xq,
    // and another eq xi - ei xq, exactly (the clipped error leaves -ei in 16 bits).
    static constexpr u32 along(i16 ei, i16 eq) {
        return static_cast<u16>(ei) | static_cast<u32>(static_cast<u16>(eq)) << 16;
    }
    static constexpr u32 across(i16 ei, i16 eq) { return along(eq, static_cast<i16>(-ei)); }

    // From the tap `first` on, sixteen taps at a time while they are whole sixteens, then eight, the samples' two rails
    // interleaved into pairs; then one by one. A tap is the rounded high half of its accumulator, which always fits
    // 16 bits, so packing with saturation only narrows it. The sums of the whole eights are added to `sums`.
    template <int Scale>
    AlternatingSums step_from(int first, i16 ei, i16 eq, const i16* __restrict xi, const i16* __restrict xq,
                              AlternatingSums sums) {
        using namespace veks;
        const Register along_pairs = as<Register>(I32x4{} + static_cast<i32>(along(ei, eq)));
        const Register across_pairs = as<Register>(I32x4{} + static_cast<i32>(across(ei, eq)));
        constexpr int lanes = 8, vectored = N / lanes * lanes;
        // Four accumulators and their taps.
        const auto update = [](i32* fine, Register pairs, Register error) {
            const I32x4 moved = as<I32x4>(load_register(fine)) + scaled<Scale>(multiply_add(pairs, error));
            store_register(fine, as<Register>(moved));
            return moved >> 16;
        };
        int k = first;
        for (; k < in_sixteens; k += 2 * lanes) {
            const Register x_i = load_register(xi + k), x_q = load_register(xq + k);
            const Register next_i = load_register(xi + k + lanes), next_q = load_register(xq + k + lanes);
            const Register low = _mm_unpacklo_epi16(x_i, x_q), high = _mm_unpackhi_epi16(x_i, x_q);
            const Register next_low = _mm_unpacklo_epi16(next_i, next_q);
            const Register next_high = _mm_unpackhi_epi16(next_i, next_q);
            const I32x4 real_low = update(&fine_i_[k], low, along_pairs);
            const I32x4 real_high = update(&fine_i_[k + 8], high, along_pairs);
            const I32x4 real_next_low = update(&fine_i_[k + 4], next_low, along_pairs);
            const I32x4 real_next_high = update(&fine_i_[k + 12], next_high, along_pairs);
            const I32x4 imaginary_low = update(&fine_q_[k], low, across_pairs);
            const I32x4 imaginary_high = update(&fine_q_[k + 8], high, across_pairs);
            const I32x4 imaginary_next_low = update(&fine_q_[k + 4], next_low, across_pairs);
            const I32x4 imaginary_next_high = update(&fine_q_[k + 12], next_high, across_pairs);
            store_register(&i_[k], pack(real_low, real_high));
            store_register(&i_[k + lanes], pack(real_next_low, real_next_high));
            store_register(&q_[k], pack(imaginary_low, imaginary_high));
            store_register(&q_[k + lanes], pack(imaginary_next_low, imaginary_next_high));
            sums.real += real_low - real_high + (real_next_low - real_next_high);
            sums.imaginary += imaginary_low - imaginary_high + (imaginary_next_low - imaginary_next_high);
        }
        for (; k < vectored; k += lanes) {
            const Register x_i = load_register(xi + k), x_q = load_register(xq + k);
            const Register low = _mm_unpacklo_epi16(x_i, x_q), high = _mm_unpackhi_epi16(x_i, x_q);
            const I32x4 real_low = update(&fine_i_[k], low, along_pairs);
            const I32x4 real_high = update(&fine_i_[k + 4], high, along_pairs);
            const I32x4 imaginary_low = update(&fine_q_[k], low, across_pairs);
            const I32x4 imaginary_high = update(&fine_q_[k + 4], high, across_pairs);
            store_register(&i_[k], pack(real_low, real_high));
            store_register(&q_[k], pack(imaginary_low, imaginary_high));
            sums.real += real_low - real_high;
            sums.imaginary += imaginary_low - imaginary_high;
        }
        for (; k < N; ++k) {
            fine_i_[k] += scaled<Scale>(ei * xi[k] + eq * xq[k]);
            fine_q_[k] += scaled<Scale>(eq * xi[k] - ei * xq[k]);
            i_[k] = static_cast<i16>(fine_i_[k] >> 16);
            q_[k] = static_cast<i16>(fine_q_[k] >> 16);
        }
        return sums;
    }

    // Eight accumulators and their taps, in order.
    template <int Scale>
    [[gnu::always_inline, gnu::target("avx2")]] static wide::Register wide_update(i32* fine, wide::Register pairs,
                                                                                  wide::Register error) {
        using namespace wide;
        Register product = _mm256_madd_epi16(pairs, error);
        if constexpr (Scale >= 0)
            product = _mm256_slli_epi32(product, Scale);
        else
            product = _mm256_srai_epi32(_mm256_add_epi32(product, _mm256_set1_epi32(1 << (-Scale - 1))), -Scale);
        const Register moved = _mm256_add_epi32(load(fine), product);
        store(fine, moved);
        return _mm256_srai_epi32(moved, 16);
    }

    // Sixteen taps at a time, then on as above. The low unpack holds the pairs of samples 0-3 and 8-11, the high one
    // 4-7 and 12-15; so does each tap register that comes of them, and their difference holds the taps' alternating
    // sums in both halves.
    template <int Scale>
    [[gnu::target("avx2")]] void wide_step(i16 ei, i16 eq, const i16* __restrict xi, const i16* __restrict xq,
                                           AlternatingSums& sums) {
        using namespace wide;
        const Register along_pairs = _mm256_set1_epi32(static_cast<i32>(along(ei, eq)));
        const Register across_pairs = _mm256_set1_epi32(static_cast<i32>(across(ei, eq)));
        constexpr int lanes = 16;
        Register real = _mm256_setzero_si256(), imaginary = _mm256_setzero_si256();  // the taps in eights
        for (int k = 0; k < in_sixteens; k += lanes) {
            const Register x_i = load(xi + k), x_q = load(xq + k);
            const Register first = _mm256_unpacklo_epi16(x_i, x_q), last = _mm256_unpackhi_epi16(x_i, x_q);
            const Register real_first = wide_update<Scale>(&fine_i_[k], first, along_pairs);
            const Register real_last = wide_update<Scale>(&fine_i_[k + 8], last, along_pairs);
            const Register imaginary_first = wide_update<Scale>(&fine_q_[k], first, across_pairs);
            const Register imaginary_last = wide_update<Scale>(&fine_q_[k + 8], last, across_pairs);
            store(&i_[k], _mm256_packs_epi32(real_first, real_last));
            store(&q_[k], _mm256_packs_epi32(imaginary_first, imaginary_last));
            real = _mm256_add_epi32(real, _mm256_sub_epi32(real_first, real_last));
            imaginary = _mm256_add_epi32(imaginary, _mm256_sub_epi32(imaginary_first, imaginary_last));
        }
        sums = step_from<Scale>(in_sixteens, ei, eq, xi, xq,
                                {veks::as<veks::I32x4>(folded(real)), veks::as<veks::I32x4>(folded(imaginary))});
    }

    template <int Scale, class Lanes>
    static constexpr Lanes scaled(Lanes x) {
        if constexpr (Scale >= 0)
            return x << Scale;
        else
            return (x + (1 << (-Scale - 1))) >> -Scale;
    }

    std::array<i16, N> i_{};
    std::array<i16, N> q_{};
    std::array<i32, N> fine_i_ = starting_accumulators();
    std::array<i32, N> fine_q_ = starting_accumulators();
};

}  // namespace k41::pump
