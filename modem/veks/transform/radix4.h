// The radix-4 float FFT, decimating in time. It does not normalise.
#pragma once

#include "modem/veks/core/named_kernels.h"
#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/twiddles.h"

namespace veks {

// The highest order that the kernel takes whole; above it the transform is cut into blocks.
constexpr PerVariant<int> highest_radix4_order{10, 10, 10, 15};

// In place, on data in bit-reversed order. The order is at least 3. a6 and w7 leave interleaved data as Quads unless
// `interleave`.
template <Direction d, class Data>
void veks_cRadix4_32fc(Variant v, Data data, int order, const TabTwd_L1_32f& table, bool interleave = true);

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

// One level on `len` values stored as Quads: joins each four runs of `run` values, with run / 4 twiddles, which every
// group of 4 run values reads afresh. The destination may be the source.
template <Direction d>
void radix4_pass(const Vek32fc* src, Vek32fc* dst, int len, int run, const Radix4Twiddles<Quad>* twiddles);

// The same by radix 2, with one Quad of twiddles for four values.
template <Direction d>
void radix2_pass(const Vek32fc* src, Vek32fc* dst, int len, int run, const Quad* twiddles);

}  // namespace veks

// The kernels under their own names, each in the variants that have it: N is the length. The packed variants work in
// place with unaligned loads, so they leave the work buffer alone; their `interleave` is 1 for an interleaved result
// and anything else for Quads.
// clang-format off
#define VEKS_X87_KERNEL(STAMP, ...) STAMP(px, __VA_ARGS__) STAMP(m6, __VA_ARGS__)
#define VEKS_ORDER_OF(len) std::countr_zero(static_cast<u32>(len))

#define VEKS_RADIX4_KERNELS_ONE_WAY(STAMP, Way, d)                                                                     \
    VEKS_X87_KERNEL(STAMP, void, veks_cRadix4##Way##_32fc,                                                             \
        (Vek32fc* data, int len, const veks::TabTwd_L1_32f* twiddles),                                                 \
        veks_cRadix4_32fc<d>(v, data, VEKS_ORDER_OF(len), *twiddles))                                                  \
    VEKS_FROM_a6(STAMP, void, veks_cRadix4##Way##_32fc,                                                                \
        (Vek32fc* data, int len, const veks::TabTwd_L1_32f* twiddles, Vek32fc*, int interleave),                       \
        veks_cRadix4_32fc<d>(v, data, VEKS_ORDER_OF(len), *twiddles, interleave == 1))                                 \
    VEKS_FROM_a6(STAMP, void, veks_cRadix4##Way##Norm_32fc,                                                            \
        (const Vek32fc* src, Vek32fc* dst, int len, const veks::TabTwd_L1_32f* twiddles, const i32* bitRevNorm,        \
         Vek32fc* work),                                                                                               \
        veks_cRadix4Norm_32fc<d, InterleavedData>(src, dst, VEKS_ORDER_OF(len), *twiddles, bitRevNorm, work))          \
    VEKS_X87_KERNEL(STAMP, void, veks_crRadix4##Way##_32f,                                                             \
        (float* re, float* im, int len, const veks::TabTwd_L1_32f* twiddles),                                          \
        veks_cRadix4_32fc<d>(v, SplitData{re, im}, VEKS_ORDER_OF(len), *twiddles))                                     \
    VEKS_FROM_a6(STAMP, void, veks_crRadix4##Way##_32f,                                                                \
        (float* re, float* im, int len, const veks::TabTwd_L1_32f* twiddles, float*),                                  \
        veks_cRadix4_32fc<d>(v, SplitData{re, im}, VEKS_ORDER_OF(len), *twiddles))                                     \
    VEKS_FROM_a6(STAMP, void, veks_crRadix4##Way##Norm_32f,                                                            \
        (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, int len,                                  \
         const veks::TabTwd_L1_32f* twiddles, const i32* bitRevNorm, float* work),                                     \
        veks_cRadix4Norm_32fc<d, SplitData>(Split<const float>{srcRe, srcIm}, SplitData{dstRe, dstIm},                 \
                                            VEKS_ORDER_OF(len), *twiddles, bitRevNorm, view_as<Vek32fc>(work)))

// w7's passes over a panel of the large transform: `groups` groups of 4 or 2 runs of `run` values.
#define VEKS_PANEL_KERNELS_ONE_WAY(STAMP, Way, d)                                                                      \
    VEKS_FROM_w7(STAMP, void, veks_cFft##Way##_Fact4_32fc,                                                             \
        (const Vek32fc* src, Vek32fc* dst, int run, int groups, const Vek32fc* twiddles),                              \
        radix4_pass<d>(src, dst, 4 * run * groups, run, view_as<const Radix4Twiddles<Quad>>(twiddles)))                \
    VEKS_FROM_w7(STAMP, void, veks_cFft##Way##_Fact2_32fc,                                                             \
        (const Vek32fc* src, Vek32fc* dst, int run, int groups, const Vek32fc* twiddles),                              \
        radix2_pass<d>(src, dst, 2 * run * groups, run, view_as<const Quad>(twiddles)))

#define VEKS_RADIX4_KERNELS(STAMP)                                                                                     \
    VEKS_RADIX4_KERNELS_ONE_WAY(STAMP, Fwd, veks::Direction::forward)                                                  \
    VEKS_RADIX4_KERNELS_ONE_WAY(STAMP, Inv, veks::Direction::inverse)                                                  \
    VEKS_PANEL_KERNELS_ONE_WAY(STAMP, Fwd, veks::Direction::forward)                                                   \
    VEKS_PANEL_KERNELS_ONE_WAY(STAMP, Inv, veks::Direction::inverse)
// clang-format on

VEKS_RADIX4_KERNELS(VEKS_DECLARE_ONE)
