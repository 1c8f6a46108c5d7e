// The context of the 16-bit FFTs. It has tables for the integer path, or a float context; at order 0, neither.
#pragma once

#include "modem/veks/transform/fft_32f.h"

struct VekFftCtx_16s : veks::TransformContext {
    int order;

    // Of the complex transform that runs: for real data, one order lower.
    veks::Owned<i32[]> bitRev;
    veks::Owned<Vek16sc[]> twdR4;

    veks::Owned<Vek16sc[]> realTwdR4;  // of the full order, for real data
    veks::Owned<VekFftCtx_32f> floatCtx;

    int length() const { return 1 << order; }

    // The integer path widens by this shift, which leaves one bit for each order of growth.
    int headroom_shift() const { return 16 - order; }

    // It normalises by a shift, and for the root of an odd power of two by a division by the root of 2 as well.
    int norm_shift(veks::Direction d) const {
        return !normalises(d) ? 0 : flag == VekFftNormFlag::both_by_sqrt_n ? order / 2 : order;
    }
    bool sqrt2Step() const { return flag == VekFftNormFlag::both_by_sqrt_n && order % 2 == 1; }
};

namespace veks {

// `head` has the kind fft_16sc, fft_split_16s or fft_real_16s.
Status create_context(Owned<VekFftCtx_16s>& result, const TransformContext& head, int order);

}  // namespace veks
