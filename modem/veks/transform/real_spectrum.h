// The spectrum of N real values is its own mirror image, so only bins 0 .. m = N / 2 are stored. The kernels work in
// the Perm layout, and the public routines rearrange it.
//
//            even N                                  odd N
//     Perm   R0 Rm R1 I1 ... R(m-1) I(m-1)           R0 R1 I1 ... Rm Im
//     Pack   R0 R1 I1 ... R(m-1) I(m-1) Rm           as Perm
//     CCS    R0 0 R1 I1 ... R(m-1) I(m-1) Rm 0       R0 0 R1 I1 ... Rm Im
#pragma once

#include <algorithm>

#include "modem/veks/transform/context.h"

namespace veks {

enum class SpectrumLayout { perm, pack, ccs };

// In place.
template <class T>
void from_perm(SpectrumLayout layout, T* spectrum, int len) {
    const bool even = len % 2 == 0;
    if (layout == SpectrumLayout::pack && even) std::rotate(spectrum + 1, spectrum + 2, spectrum + len);
    if (layout != SpectrumLayout::ccs) return;
    if (even) {
        spectrum[len] = spectrum[1];
        spectrum[len + 1] = 0;
    } else {
        ownsCopy_8u(spectrum + 1, spectrum + 2, (len - 1) * sizeof(T));
    }
    spectrum[1] = 0;
}

// The spectrum in the Perm layout: `src` if it is so already, else a copy in `room`, which may be `src`.
template <class T>
const T* as_perm(SpectrumLayout layout, const T* src, T* room, int len) {
    const bool even = len % 2 == 0, ccs = layout == SpectrumLayout::ccs;
    if (layout == SpectrumLayout::perm || !(even || ccs)) return src;
    const T first = src[0], last = src[ccs && even ? len : len - 1];
    ownsCopy_8u(src + 1 + ccs, room + 1 + even, (len - 1 - even) * sizeof(T));
    room[0] = first;
    if (even) room[1] = last;
    return room;
}

// A public real transform, around run(src, dst, work), which writes or reads Perm.
template <Direction d, class T>
Status real_transform(SpectrumLayout layout, const T* src, T* dst, const auto* ctx, ContextKind kind, u8* buffer,
                      const auto& run) {
    VEKS_TRY(check_context(ctx, kind, src, dst));
    return with_work_buffer(*ctx, buffer, [&](u8* work) {
        run(d == Direction::inverse ? as_perm(layout, src, dst, ctx->length()) : src, dst, work);
        if (d == Direction::forward) from_perm(layout, dst, ctx->length());
    });
}

// A real transform by way of the complex one of the same length, which transform() runs in place on `values`.
template <Direction d>
void as_complex_transform(const float* src, float* dst, int len, Vek32fc* values, const auto& transform) {
    const int odd = len % 2;
    if (d == Direction::forward) {
        for (int i = 0; i < len; ++i) values[i] = {src[i], 0};
        transform();
        dst[0] = values[0].re;
        if (!odd) dst[1] = values[len / 2].re;
        ownsCopy_8u(values + 1, dst + 2 - odd, (len - 2 + odd) * sizeof(float));
        return;
    }
    values[0] = {src[0], 0};
    if (!odd) values[len / 2] = {src[1], 0};
    for (int k = 1; k < len - k; ++k) {
        values[k] = {src[2 * k - odd], src[2 * k + 1 - odd]};
        values[len - k] = conjugate(values[k]);
    }
    transform();
    for (int i = 0; i < len; ++i) dst[i] = values[i].re;
}

// An even number of real values, taken in pairs, are `len` complex ones. Going forward, recombination turns their
// spectrum into the Perm spectrum of the real values; going back, it turns that into twice theirs. It may work in
// place.

// The table's entry for bin k, from the root e^(-2 pi j k / (2 len)).
template <Direction d>
Vek32fc recombination_entry(Vek32fc root) {
    return d == Direction::forward ? Vek32fc{0.5f * root.re, static_cast<float>(0.5 + 0.5 * root.im)} : root;
}

// Any length, with the entries in a plain array.
template <Direction d>
void veks_rDftRecombine_32f(Variant v, const Vek32fc* src, Vek32fc* dst, int len, const Vek32fc* table);

// A power of two from 8 up. a6 and w7 take the entries as Quads, starting from k = 1.
template <Direction d>
void veks_cRealRecombine_32f(Variant v, const Vek32fc* src, Vek32fc* dst, int len, const Vek32fc* table);

}  // namespace veks
