/*
 * Computes 16-bit DFTs by converting the samples to floats, running a nested float context on them
 * in place, and converting back under the scale factor. The public forms check the context's kind
 * and their pointers and obtain a work buffer, then meet in one function that tells real data from
 * complex by pointer type. The nested context normalises, so it is built with the caller's flag.
 */
#include "modem/veks/transform/dft_16s.h"

#include "modem/veks/transform/dft.h"
#include "modem/veks/transform/fixed_point_fft.h"
#include "modem/veks/transform/through_floats.h"

namespace veks {
namespace {

template <Direction d>
void transform(const VekDftCtx_16s& ctx, auto src, auto dst, VekScaleFactor sf, u8* work) {
    // A context without a nested one has a single point, whose DFT is the point itself, so just
    // the scale factor applies.
    if (!ctx.floatCtx) return narrow_point(src, dst, sf);
    through_floats(ctx.variant, src, dst, ctx.len, sf, work, [&]<class Data>(Data values, u8* rest) {
        if constexpr (std::same_as<Data, float*>) {
            run_real_dft<d>(*ctx.floatCtx, values, values, rest);
        } else {
            run_dft<d>(*ctx.floatCtx, values, values, rest);
        }
    });
}

template <Direction d, class Data>
Status dft_16s(auto src, Data dst, const VekDftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    const ContextKind kind = std::is_pointer_v<Data> ? ContextKind::dft_16sc : ContextKind::dft_split_16s;
    return complex_transform(ctx, kind, src, dst, buffer, [&](u8* work) { transform<d>(*ctx, src, dst, sf, work); });
}

template <Direction d, SpectrumLayout layout>
Status real_dft_16s(const i16* src, i16* dst, const VekDftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    return real_transform<d>(layout, src, dst, ctx, ContextKind::dft_real_16s, buffer,
                             [=](const i16* from, i16* to, u8* work) { transform<d>(*ctx, from, to, sf, work); });
}

}  // namespace

Status create_context(Owned<VekDftCtx_16s>& result, const TransformContext& head, int len) {
    if (len <= 0) return Status::bad_size;
    return build_context(result, head, [=](VekDftCtx_16s& ctx) {
        ctx.len = len;
        if (len == 1) return Status::ok;  // whatever the flag: every normalisation is 1
        using enum ContextKind;
        const bool real = ctx.id == dft_real_16s;
        const ContextKind kind = real ? dft_real_32f : ctx.id == dft_split_16s ? dft_split_32f : dft_32fc;
        VEKS_TRY(create_context(ctx.floatCtx, {kind, ctx.variant, ctx.flag, VekAlgHint::fast, 0}, len));
        // Room for the float copy of the signal, for the nested transform's own buffer, and for
        // rounding the address up.
        return report_size(ctx.floatCtx->bufSize + signal_bytes(len, real) + buffer_alignment, &ctx.bufSize);
    });
}

}  // namespace veks

VEKS_DFT_16S(VEKS_DEFINE)
