// How a 16-bit transform reaches a float one: its samples are converted at the start of the work buffer, transformed
// there in place, and rounded back. The float transform's own buffer follows them.
#pragma once

#include "modem/veks/core/convert.h"
#include "modem/veks/transform/split.h"

namespace veks {

// The signal as 32-bit values; a real one has room for the two more of the CCS layout.
constexpr i64 signal_bytes(i64 len, bool real) { return (real ? len + 2 : 2 * len) * 4; }

// Each calls transform(values, work), with `values` in the layout of the samples.
void through_floats(Variant v, const i16* src, i16* dst, int len, VekScaleFactor sf, u8* work, const auto& transform) {
    float* const values = view_as<float>(work);
    samples_to_floats(v, src, values, len);
    transform(values, align_up(view_as<u8>(values + len), buffer_alignment));
    floats_to_samples(v, values, dst, len, sf);
}

void through_floats(Variant v, const Vek16sc* src, Vek16sc* dst, int len, VekScaleFactor sf, u8* work,
                    const auto& transform) {
    through_floats(v, view_as<const i16>(src), view_as<i16>(dst), 2 * len, sf, work,
                   [&](float* values, u8* rest) { transform(view_as<Vek32fc>(values), rest); });
}

void through_floats(Variant v, Split<const i16> src, Split<i16> dst, int len, VekScaleFactor sf, u8* work,
                    const auto& transform) {
    through_floats(v, src.re, dst.re, len, sf, work, [&](float* re, u8*) {
        through_floats(v, src.im, dst.im, len, sf, view_as<u8>(re + len), [&](float* im, u8* rest) {
            transform(SplitData{re, im}, rest);
        });
    });
}

}  // namespace veks
