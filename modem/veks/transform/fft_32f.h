// The float FFT from the inside: its context, and the transforms that other contexts nest.
#pragma once

#include "modem/veks/transform/real_spectrum.h"
#include "modem/veks/transform/split.h"
#include "modem/veks/transform/twiddles.h"

namespace veks {

constexpr int highest_fft_order = 30;
constexpr int highest_small_order = 3;  // up to here there are no tables

// One blocked level of a large transform.
struct BlockLevel {
    TabTwd_L1_32f blkTwdL1;       // px, m6, a6: for the transforms across the blocks
    Owned<Vek32fc[]> blkStepTwd;  // the twiddles between those along and those across, in the order of their use
};

}  // namespace veks

// The tables are those of the complex transform that runs: for real data, one order lower.
struct VekFftCtx_32f : veks::FloatContext {
    int order;
    veks::Owned<i32[]> bitRev;     // a TabBitRevNorm where uses_lookup_table(), else a TabBitRev
    veks::TabTwd_L1_32f twdL1;     // of a large transform, for its innermost blocks
    veks::Owned<Vek32fc[]> twdL2;  // a quarter circle, for joining blocks two by two
    veks::BlockLevel levels[2];

    // For real data, with t = 2 pi k / N and k below N / 4. a6 and w7 keep them as Quads, starting from k = 1.
    veks::Owned<Vek32fc[]> realRec;  // {cos t / 2, (1 - sin t) / 2}
    veks::Owned<Vek32fc[]> ccsRec;   // {cos t, -sin t}, for the inverse

    int length() const { return 1 << order; }
};

namespace veks {

// `head` has the kind fft_32fc, fft_split_32f or fft_real_32f.
Status create_context(Owned<VekFftCtx_32f>& result, const TransformContext& head, int order);

// These check nothing; `work` is aligned. Each normalises as its context says.

// The context's complex transform, whose order is given: for real data it is one less than the context's.
template <Direction d, class Data>
void run_fft(const VekFftCtx_32f& ctx, int order, Source<Data> src, Data dst, u8* work);

// Between real values and their spectrum in the Perm layout.
template <Direction d>
void run_real_fft(const VekFftCtx_32f& ctx, const float* src, float* dst, u8* work);

// The large transform, in fft_large.cpp. Its builder sets bufSize to the room that the levels need.
Status veks_createTabTwd_Large_32f(VekFftCtx_32f& ctx, int order, const TabTwdBase_32f& base);

// On data in bit-reversed order.
template <Direction d, class Data>
void veks_cFft_Large_32fc(const VekFftCtx_32f& ctx, Data data, int order, Vek32fc* work);

}  // namespace veks

// The large transform under its own names, on bit-reversed data; it normalises as its context says.
// clang-format off
#define VEKS_LARGE_FFT_KERNELS_ONE_WAY(X, Way, d)                                                              \
    X(void, veks_crFft##Way##_Large_32f, (const VekFftCtx_32f* ctx, float* re, float* im, int order, u8* buffer), \
      veks_cFft_Large_32fc<d>(*ctx, SplitData{re, im}, order, view_as<Vek32fc>(buffer)))                         \
    X(void, veks_cFft##Way##_Large_32fc, (const VekFftCtx_32f* ctx, Vek32fc* data, int order, u8* buffer),       \
      veks_cFft_Large_32fc<d>(*ctx, data, order, view_as<Vek32fc>(buffer)))

#define VEKS_LARGE_FFT_KERNELS(X)                                       \
    VEKS_LARGE_FFT_KERNELS_ONE_WAY(X, Fwd, veks::Direction::forward)  \
    VEKS_LARGE_FFT_KERNELS_ONE_WAY(X, Inv, veks::Direction::inverse)
// clang-format on

VEKS_LARGE_FFT_KERNELS(VEKS_DECLARE_RETURNING)
