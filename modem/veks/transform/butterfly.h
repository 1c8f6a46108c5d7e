// The small DFTs from which every floating-point transform is made. Each works in place on values in natural order,
// and on any kind of number: extended precision for px and m6, floats or packed floats for a6 and w7.
//
// Tables hold the forward roots; the inverse transform multiplies by their conjugates.
#pragma once

#include "modem/veks/transform/split.h"

namespace veks {

constexpr float COSPI4 = 0.70710677f;
constexpr float cos_120 = -0.5f, sin_120 = 0.8660254f;
constexpr float cos_72 = 0.309017f, cos_144 = -0.809017f, sin_72 = 0.95105654f, sin_144 = 0.58778524f;

// Runs body<Real>() in the variant's working precision.
auto in_precision_of(Variant v, const auto& body) {
    return has_hzb(v) ? body.template operator()<float>() : body.template operator()<Extended>();
}

template <Direction d, class Real>
[[gnu::always_inline]] inline Complex<Real> twiddled(Complex<Real> w, Complex<Real> x) {
    if (d == Direction::forward) return w * x;
    return {w.re * x.re + w.im * x.im, w.re * x.im - w.im * x.re};
}

// Times -j going forward, times +j going back.
template <Direction d, class Real>
[[gnu::always_inline]] inline Complex<Real> quarter_turned(Complex<Real> z) {
    return d == Direction::forward ? Complex<Real>{z.im, -z.re} : Complex<Real>{-z.im, z.re};
}

// Outputs k and N - k share their cosine terms, and their sine terms but for the sign.
template <Direction d, class Real>
[[gnu::always_inline]] inline void mirror_pair(Complex<Real> cosines, Complex<Real> sines, Complex<Real>& output,
                                               Complex<Real>& mirror) {
    output = cosines + quarter_turned<d>(sines);
    mirror = cosines - quarter_turned<d>(sines);
}

// What a butterfly does to the sums and differences of its first level before it combines them: nothing, but in the
// small kernels of a normalising transform, which scale them there.
struct AsTheyAre {
    constexpr auto operator()(auto z) const { return z; }
};

template <class Real>
struct ScaledBy {
    Real factor;
    [[gnu::always_inline]] Complex<Real> operator()(Complex<Real> z) const { return factor * z; }
};

template <Direction d, class Real, class First = AsTheyAre>
[[gnu::always_inline]] inline void butterfly(Complex<Real> (&y)[1], const First& first = {}) {
    y[0] = first(y[0]);
}

template <Direction d, class Real, class First = AsTheyAre>
[[gnu::always_inline]] inline void butterfly(Complex<Real> (&y)[2], const First& first = {}) {
    const Complex<Real> sum = first(y[0] + y[1]);
    y[1] = first(y[0] - y[1]);
    y[0] = sum;
}

template <Direction d, class Real, class First = AsTheyAre>
[[gnu::always_inline]] inline void butterfly(Complex<Real> (&y)[3], const First& first = {}) {
    const Complex<Real> lone = first(y[0]), sum = first(y[1] + y[2]), difference = first(y[1] - y[2]);
    mirror_pair<d>(lone + cos_120 * sum, sin_120 * difference, y[1], y[2]);
    y[0] = lone + sum;
}

template <Direction d, class Real, class First = AsTheyAre>
[[gnu::always_inline]] inline void butterfly(Complex<Real> (&y)[4], const First& first = {}) {
    const Complex<Real> even = first(y[0] + y[2]), odd = first(y[1] + y[3]);
    mirror_pair<d>(first(y[0] - y[2]), first(y[1] - y[3]), y[1], y[3]);
    y[0] = even + odd;
    y[2] = even - odd;
}

template <Direction d, class Real>
[[gnu::always_inline]] inline void butterfly(Complex<Real> (&y)[5]) {
    const Complex<Real> s1 = y[1] + y[4], s2 = y[2] + y[3], d1 = y[1] - y[4], d2 = y[2] - y[3];
    mirror_pair<d>(y[0] + cos_72 * s1 + cos_144 * s2, sin_72 * d1 + sin_144 * d2, y[1], y[4]);
    mirror_pair<d>(y[0] + cos_144 * s1 + cos_72 * s2, sin_144 * d1 - sin_72 * d2, y[2], y[3]);
    y[0] = y[0] + s1 + s2;
}

// Two 4-point transforms and a radix-2 stage. Where `stores_halves`, the 4-point results are rounded to floats first,
// as px's split kernel keeps them in the destination.
template <Direction d, class Real, bool stores_halves = false, class First = AsTheyAre>
[[gnu::always_inline]] inline void butterfly(Complex<Real> (&y)[8], const First& first = {}) {
    Complex<Real> even[] = {y[0], y[2], y[4], y[6]}, odd[] = {y[1], y[3], y[5], y[7]};
    butterfly<d>(even, first);
    butterfly<d>(odd, first);
    for (int k = 0; stores_halves && k < 4; ++k) {
        even[k] = parts_as<Real>(parts_as<float>(even[k]));
        odd[k] = parts_as<Real>(parts_as<float>(odd[k]));
    }
    odd[1] = Real{COSPI4} * (odd[1] + quarter_turned<d>(odd[1]));
    odd[2] = quarter_turned<d>(odd[2]);
    odd[3] = Real{COSPI4} * (quarter_turned<d>(odd[3]) - odd[3]);
    for (int k = 0; k < 4; ++k) {
        y[k] = even[k] + odd[k];
        y[k + 4] = even[k] - odd[k];
    }
}

// The DFT of an odd number of points, with `roots` the n roots of unity and `scratch` room for n - 1 values. Every
// input is read before any output is written. `lanes` is how many running sums share the terms.
template <Direction d, class Real, int lanes = 1>
void odd_butterfly(int n, const Vek32fc* roots, Vek32fc* scratch, const auto& input, const auto& output) {
    const int pairs = n / 2;
    const Complex<Real> first = input(0);
    Complex<Real> total = first;
    for (int t = 1; t <= pairs; ++t) {
        const Complex<Real> a = input(t), b = input(n - t);
        scratch[2 * t - 2] = parts_as<float>(a + b);
        scratch[2 * t - 1] = parts_as<float>(a - b);
        total = total + (a + b);
    }
    output(0, total);
    for (int q = 1; q <= pairs; ++q) {
        Complex<Real> cosines[lanes] = {first}, sines[lanes] = {};
        int t = 0, root = 0;
        const auto add_pair = [&](int lane) {
            root += root + q < n ? q : q - n;
            cosines[lane] = cosines[lane] + Real{roots[root].re} * parts_as<Real>(scratch[2 * t]);
            sines[lane] = sines[lane] - Real{roots[root].im} * parts_as<Real>(scratch[2 * t + 1]);
            ++t;
        };
        if constexpr (lanes == 2) {
            while (t + 1 < pairs) add_pair(0), add_pair(1);
            cosines[0] = cosines[0] + cosines[1];
            sines[0] = sines[0] + sines[1];
        }
        while (t < pairs) add_pair(0);
        Complex<Real> bin, mirror;
        mirror_pair<d>(cosines[0], sines[0], bin, mirror);
        output(q, bin);
        output(n - q, mirror);
    }
}

// Of a direct transform: a6 and w7 keep two.
template <class Real>
constexpr int direct_running_sums = std::same_as<Real, float> ? 2 : 1;

// A whole transform of a few points, which needs no table and no buffer. The factor scales the first level's sums and
// differences; in extended precision px and m6 round the halves of an 8-point split transform, which their kernel
// stores, and nothing else.
template <Direction d, class Real, int n, class Data>
void small_transform(Source<Data> src, Data dst, float factor) {
    Complex<Real> y[n];
    for (int i = 0; i < n; ++i) y[i] = parts_as<Real>(src[i]);
    if constexpr (n == 8) {
        butterfly<d, Real, is_split<Data>>(y, ScaledBy<Real>{factor});
    } else {
        butterfly<d>(y, ScaledBy<Real>{factor});
    }
    for (int i = 0; i < n; ++i) dst[i] = parts_as<float>(y[i]);
}

// By order for the FFT, by length - 1 for the DFT.
template <class Data>
using VekFftSmallTable = void (*[4])(Source<Data> src, Data dst, float factor);

}  // namespace veks
