// The radix-4 float FFT, decimating in time. It does not normalise.
#pragma once

#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/twiddles.h"

namespace veks {

// The highest order that the kernel takes whole; above it the transform is cut into blocks.
constexpr PerVariant<int> highest_radix4_order{10, 10, 10, 15};

// In place, on data in bit-reversed order. The order is at least 3.
template <Direction d, class Data>
void veks_cRadix4_32fc(Variant v, Data data, int order, const TabTwd_L1_32f& table);

// a6 and w7, on data in natural order: the first stage gathers through a TabBitRevNorm. `work` holds the signal.
template <Direction d, class Data>
void veks_cRadix4Norm_32fc(Source<Data> src, Data dst, int order, const TabTwd_L1_32f& table, const i32* norm_table,
                           Vek32fc* work);

// Joins blocks two by two, doubling their length until one is left. root(k) is of the whole length, for k below len
// / 4.
template <Direction d, class Real>
void radix2_passes(auto data, int len, int block, const auto& root) {
    const auto join = [&](auto x, Complex<Real> w) {
        Complex<Real> y[] = {parts_as<Real>(x[0]), twiddled<d>(w, parts_as<Real>(x[block]))};
        butterfly<d>(y);
        x[0] = parts_as<float>(y[0]);
        x[block] = parts_as<float>(y[1]);
    };
    for (; block < len; block *= 2) {
        for (int k = 0; k < block / 2; ++k) {
            const Complex<Real> w = parts_as<Real>(root(k * (len / block / 2)));
            for (auto pair = data; pair != data + len; pair += 2 * block) {
                join(pair + k, w);
                join(pair + k + block / 2, quarter_turned<Direction::forward>(w));
            }
        }
    }
}

// One level on `len` values stored as Quads: joins each four runs of `run` values, with run / 4 twiddles.
template <Direction d>
void radix4_pass(Vek32fc* quads, int len, int run, const Radix4Twiddles<Quad>* twiddles);

}  // namespace veks
