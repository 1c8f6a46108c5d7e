// The radix-4 float FFT, decimating in time. It does not normalise.
#pragma once

#include "modem/veks/transform/context.h"
#include "modem/veks/transform/twiddles.h"

namespace veks {

// The highest order that the kernel takes whole; above it the transform is cut into blocks.
constexpr PerVariant<int> highest_radix4_order{10, 10, 10, 15};

// In place, on data in bit-reversed order. The order is at least 3.
template <Direction d>
void veks_cRadix4_32fc(Variant v, Vek32fc* data, int order, const TabTwd_L1_32f& table);

// a6 and w7, on data in natural order: the first stage gathers through a TabBitRevNorm. `work` is needed in place.
template <Direction d>
void veks_cRadix4Norm_32fc(const Vek32fc* src, Vek32fc* dst, int order, const TabTwd_L1_32f& table,
                           const i32* norm_table, Vek32fc* work);

// One level on `len` values stored as Quads: joins each four runs of `run` values, with run / 4 twiddles.
template <Direction d>
void radix4_pass(Vek32fc* quads, int len, int run, const Radix4Twiddles<Quad>* twiddles);

}  // namespace veks
