// The pump's small filter kernels. Their state is the caller's.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "modem/common/types.h"

namespace k41::pump {

// The last N samples, stored twice so that they can always be read in one piece.
template <class Sample, int N>
class DelayLine {
public:
    // Both copies are stored from `x`: reading one back for the other would wait for the store to finish.
    void push(Sample x) {
        newest_ = newest_ == 0 ? N - 1 : newest_ - 1;
        samples_[newest_] = x;
        samples_[newest_ + N] = x;
    }
    // As `count` pushes would leave it, where `newest_first` holds the N newest samples after them, those kept from
    // before included.
    void pushed(int count, const Sample* newest_first) {
        newest_ = ((newest_ - count) % N + N) % N;
        std::copy_n(newest_first, N, &samples_[newest_]);
        std::copy(&samples_[newest_], &samples_[N], &samples_[newest_ + N]);
        std::copy(&samples_[N], &samples_[newest_ + N], &samples_[0]);
    }
    const Sample& operator[](int age) const { return samples_[newest_ + age]; }
    const Sample* data() const { return &samples_[newest_]; }  // newest first

private:
    std::array<Sample, 2 * N> samples_{};
    int newest_ = 0;
};

inline i32 Fir16x16(const i16* x, const i16* h, int n) {
    i32 sum = 0;
    for (int i = 0; i < n; ++i) sum += x[i] * h[i];
    return sum;
}

// Q15 taps; rounds, and does not saturate.
inline i16 FirFilter(const i16* x, const i16* h, int n) { return static_cast<i16>((Fir16x16(x, h, n) + 0x4000) >> 15); }

// Q15, with the feedback added: a1 is positive for a low resonance and a2 negative.
struct NotchCoefs {
    i32 b0, b1, b2, a1, a2;
};

struct BiquadState {
    i32 x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    i32 advance(i32 x, i32 y) {
        *this = {x, x1, y, y1};
        return y;
    }
};

// Of the notch helpers; no code of this pump calls it.
inline void bqReset(BiquadState& state) { state = {}; }
inline i32 bq_fil(BiquadState& s, const NotchCoefs& c, i32 x) {
    return s.advance(x, (c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 + c.a1 * s.y1 + c.a2 * s.y2) >> 15);
}

// Q15, with the feedback subtracted and the middle coefficients stored halved.
struct IirCoefs {
    i32 b0, half_b1, b2, half_a1, a2;
};
i32 Iir(std::span<BiquadState> states, std::span<const IirCoefs> sections, i32 x);

// A second-order high-pass against DC and mains hum.
struct HumFilterState {
    i32 a = 0, b = 0;
};

// Its pass-band gain is about 0.55.
inline i32 HumFil(HumFilterState& s, i32 x) {
    const i32 t = (16383 * x - 3 * s.a - 3 * s.b) >> 4;
    s.a += t;
    s.b += s.a >> 3;
    return t >> 11;
}
void HumFil(HumFilterState& state, std::span<i16> x);
void v90HumFilter(HumFilterState& state, std::span<i16> x);

struct DcBlockerState {
    i32 accumulator = 0;
    int shift = 0;
};
void v90DCblocker(DcBlockerState& state, std::span<i16> x);

// Two sections, each with a pair of zeros on the unit circle. Q30.
struct BiquadPairCoefs {
    struct Section {
        i32 b1, a2, a1;
    };
    Section first, second;
};

struct BiquadPairFilter {
    struct Shifts {
        int input, a, b, c;  // headroom at the input; scaling of the first numerator, and twice of the second
    };
    const BiquadPairCoefs* coefs = nullptr;
    Shifts shifts{};
    i32 x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;

    void clear() { *this = {coefs, shifts}; }
};
i32 BqFilter(BiquadPairFilter& filter, i32 sample);

}  // namespace k41::pump
