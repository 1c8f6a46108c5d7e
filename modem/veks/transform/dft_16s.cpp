#include "modem/veks/transform/dft_16s.h"

#include "modem/veks/core/convert.h"
#include "modem/veks/transform/dft.h"
#include "modem/veks/transform/fixed_point_fft.h"

namespace veks {
namespace {

template <Direction d>
Status dft_of_samples(const Vek16sc* src, Vek16sc* dst, const VekDftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    VEKS_TRY(check_context(ctx, ContextKind::dft_16sc, src, dst));
    if (!ctx->floatCtx) {
        *dst = {narrowed(src->re, sf), narrowed(src->im, sf)};
        return Status::ok;
    }
    return with_work_buffer(*ctx, buffer, [&](u8* work) {
        Vek32fc* const values = view_as<Vek32fc>(work);
        samples_to_floats(ctx->variant, view_as<const i16>(src), view_as<float>(work), 2 * ctx->len);
        run_dft<d>(*ctx->floatCtx, values, values, align_up(view_as<u8>(values + ctx->len), buffer_alignment));
        floats_to_samples(ctx->variant, view_as<float>(work), view_as<i16>(dst), 2 * ctx->len, sf);
    });
}

}  // namespace

Status create_context(Owned<VekDftCtx_16s>& result, const TransformContext& head, int len) {
    if (len <= 0) return Status::bad_size;
    return build_context(result, head, [=](VekDftCtx_16s& ctx) {
        ctx.len = len;
        if (len == 1) return Status::ok;  // whatever the flag: every normalisation is 1
        VEKS_TRY(
            create_context(ctx.floatCtx, {ContextKind::dft_32fc, ctx.variant, ctx.flag, VekAlgHint::fast, 0}, len));
        return report_size(ctx.floatCtx->bufSize + i64{len} * int{sizeof(Vek32fc)} + buffer_alignment, &ctx.bufSize);
    });
}

}  // namespace veks

VEKS_DFT_16S(VEKS_DEFINE)
