// The complex delay line and the LMS transversal filter under the V.22bis, V.32bis and fax equalisers.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/lowspeed/qam/iq.h"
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
// data mode add up instead of being rounded away.
template <int N>
class IqTaps {
public:
    constexpr Iq operator[](int k) const { return {i_[k], q_[k]}; }
    constexpr const i16* real() const { return i_.data(); }
    constexpr const i16* imaginary() const { return q_.data(); }

    constexpr void set(int k, Iq tap) {
        i_[k] = static_cast<i16>(tap.i);
        q_[k] = static_cast<i16>(tap.q);
        fine_i_[k] = tap.i * 0x10000;
        fine_q_[k] = tap.q * 0x10000;
    }

    // Eight taps at a time, each rail's four products in their own lanes; the real and imaginary lanes are formed
    // before the lanes are summed, which halves the sums across lanes. The sums wrap, as they would one by one.
    Iq filter(const IqLine<N>& line) const {
        using namespace veks;
        const i16* xi = line.i();
        const i16* xq = line.q();
        constexpr int lanes = 8, vectored = N / lanes * lanes;
        I32x4 real{}, imaginary{};
        for (int k = 0; k < vectored; k += lanes) {
            const Register x_i = load_register(xi + k), x_q = load_register(xq + k);
            const Register t_i = load_register(&i_[k]), t_q = load_register(&q_[k]);
            real += multiply_add(x_i, t_i) - multiply_add(x_q, t_q);
            imaginary += multiply_add(x_i, t_q) + multiply_add(x_q, t_i);
        }
        Iq sum{sum_of_lanes(real), sum_of_lanes(imaginary)};
        for (int k = vectored; k < N; ++k) sum += Iq{xi[k] * i_[k] - xq[k] * q_[k], xi[k] * q_[k] + xq[k] * i_[k]};
        return rounded(sum, 15);
    }

    // The four 32-bit lanes of each rail: the first four of eight taps, then the last four.
    struct EightTaps {
        veks::I32x4 real_low, real_high, imaginary_low, imaginary_high;
    };
    struct Unwatched {
        void operator()(const EightTaps&) const {}
    };

    // One LMS step: every accumulator moves by error x conjugate(sample) x 2^Scale. The error is the wanted output
    // less the actual one, times the step size. `watch(taps)`, where given, sees each eight new taps as the step makes
    // them, still in 32-bit lanes, before they are packed (of N taps, the last N mod 8 are not shown).
    template <int Scale, class Watch = Unwatched>
    void adapt(const IqLine<N>& line, Iq error, Watch watch = {}) {
        const Iq e = clipped(error);
        step<Scale>(static_cast<i16>(e.i), static_cast<i16>(e.q), line.i(), line.q(), watch);
    }

private:
    // Eight taps at a time: the samples' two rails are interleaved into pairs, so that one multiply-add gives
    // ei xi + eq xq and another eq xi - ei xq, exactly (the clipped error leaves -ei in 16 bits). A tap is the rounded
    // high half of its accumulator, which always fits 16 bits, so packing with saturation only narrows it.
    template <int Scale, class Watch>
    void step(i16 ei, i16 eq, const i16* __restrict xi, const i16* __restrict xq, Watch& watch) {
        using namespace veks;
        const i16 minus_ei = static_cast<i16>(-ei);
        const Register along = as<Register>(I16x8{ei, eq, ei, eq, ei, eq, ei, eq});
        const Register across = as<Register>(I16x8{eq, minus_ei, eq, minus_ei, eq, minus_ei, eq, minus_ei});
        constexpr int lanes = 8, vectored = N / lanes * lanes;
        // Four accumulators and their taps.
        const auto update = [](i32* fine, Register pairs, Register error) {
            const I32x4 moved = as<I32x4>(load_register(fine)) + scaled<Scale>(multiply_add(pairs, error));
            store_register(fine, as<Register>(moved));
            return (moved + 0x8000) >> 16;
        };
        for (int k = 0; k < vectored; k += lanes) {
            const Register x_i = load_register(xi + k), x_q = load_register(xq + k);
            const Register low = _mm_unpacklo_epi16(x_i, x_q), high = _mm_unpackhi_epi16(x_i, x_q);
            const EightTaps taps{update(&fine_i_[k], low, along), update(&fine_i_[k + 4], high, along),
                                 update(&fine_q_[k], low, across), update(&fine_q_[k + 4], high, across)};
            store_register(&i_[k], pack(taps.real_low, taps.real_high));
            store_register(&q_[k], pack(taps.imaginary_low, taps.imaginary_high));
            watch(taps);
        }
        for (int k = vectored; k < N; ++k) {
            fine_i_[k] += scaled<Scale>(ei * xi[k] + eq * xq[k]);
            fine_q_[k] += scaled<Scale>(eq * xi[k] - ei * xq[k]);
            i_[k] = static_cast<i16>((fine_i_[k] + 0x8000) >> 16);
            q_[k] = static_cast<i16>((fine_q_[k] + 0x8000) >> 16);
        }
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
    std::array<i32, N> fine_i_{};
    std::array<i32, N> fine_q_{};
};

}  // namespace k41::pump
