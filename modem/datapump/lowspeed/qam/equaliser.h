// The complex delay line and the LMS transversal filter under the V.22bis, V.32bis and fax equalisers.
#pragma once

#include <array>
#include <span>

#include "modem/datapump/lowspeed/qam/iq.h"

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

    constexpr void set(int k, Iq tap) {
        i_[k] = static_cast<i16>(tap.i);
        q_[k] = static_cast<i16>(tap.q);
        fine_i_[k] = tap.i * 0x10000;
        fine_q_[k] = tap.q * 0x10000;
    }

    constexpr Iq filter(const IqLine<N>& line) const {
        const i16* xi = line.i();
        const i16* xq = line.q();
        i32 ii = 0, qq = 0, iq = 0, qi = 0;
        for (int k = 0; k < N; ++k) {
            ii += xi[k] * i_[k];
            qq += xq[k] * q_[k];
            iq += xi[k] * q_[k];
            qi += xq[k] * i_[k];
        }
        return rounded(Iq{ii - qq, iq + qi}, 15);
    }

    // The sum of the taps, each times its weight.
    constexpr Iq weigh(std::span<const i16, N> weights) const {
        Iq sum;
        for (int k = 0; k < N; ++k) {
            sum.i += weights[k] * i_[k];
            sum.q += weights[k] * q_[k];
        }
        return sum;
    }

    // One LMS step: every accumulator moves by error x conjugate(sample) x 2^Scale. The error is the wanted output
    // less the actual one, times the step size.
    template <int Scale>
    constexpr void adapt(const IqLine<N>& line, Iq error) {
        const Iq e = clipped(error);
        step<Scale>(static_cast<i16>(e.i), static_cast<i16>(e.q), line.i(), line.q());
    }

private:
    // Kept whole and out of the optimiser's view of its callers: seeing only a 16-bit error, not the clipped range
    // that it came from, the compiler multiplies in 16-bit lanes, which is exact here, instead of widening every
    // product to a 32-bit multiply that SSE2 lacks.
    template <int Scale>
    [[gnu::noipa]] constexpr void step(i16 ei, i16 eq, const i16* __restrict xi, const i16* __restrict xq) {
        for (int k = 0; k < N; ++k) {
            fine_i_[k] += scaled<Scale>(ei * xi[k] + eq * xq[k]);
            fine_q_[k] += scaled<Scale>(eq * xi[k] - ei * xq[k]);
            i_[k] = static_cast<i16>((fine_i_[k] + 0x8000) >> 16);
            q_[k] = static_cast<i16>((fine_q_[k] + 0x8000) >> 16);
        }
    }

    template <int Scale>
    static constexpr i32 scaled(i32 x) {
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
