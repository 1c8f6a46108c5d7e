// Transforms against the defining sum, in extended precision.
#pragma once

#include "tests/veks/support.h"

namespace test {

enum Sign { forward = -1, inverse = 1 };

inline constexpr VekFftNormFlag norm_flags[] = {VekFftNormFlag::none, VekFftNormFlag::forward_by_n,
                                                VekFftNormFlag::inverse_by_n, VekFftNormFlag::both_by_sqrt_n};

// The worst error among the bins (of a long transform, among a sample of them); `result` may stop short of them all.
Real transform_error(const Numbers& signal, const Numbers& result, Sign sign, VekFftNormFlag flag, int sf = 0);

// What single precision allows for noise of magnitude up to `peak`.
Real float_tolerance(int len, Real peak, Sign sign, VekFftNormFlag flag);

// The float transforms of one length: out of place with the caller's buffer, and in place without one.
void check_float_fft(Variant v, int order, VekFftNormFlag flag, Random& random);
void check_float_dft(Variant v, int len, VekFftNormFlag flag, Random& random);

}  // namespace test
