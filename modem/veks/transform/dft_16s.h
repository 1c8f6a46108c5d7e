// The context of the 16-bit DFT, which is a float DFT between two conversions.
#pragma once

#include "modem/veks/transform/dft_32f.h"

struct VekDftCtx_16s : veks::TransformContext {
    int len;
    veks::Owned<VekDftCtx_32f> floatCtx;  // none for a single point

    int length() const { return len; }
};

namespace veks {

// `head` has the kind dft_16sc, dft_split_16s or dft_real_16s.
Status create_context(Owned<VekDftCtx_16s>& result, const TransformContext& head, int len);

}  // namespace veks
