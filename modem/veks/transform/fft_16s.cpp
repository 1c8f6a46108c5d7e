// The 16-bit FFTs. Short ones run in fixed point and round halves up; the others run in floats and round them to even.
#include "modem/veks/transform/fft_16s.h"

#include "modem/veks/core/convert.h"
#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/fft.h"
#include "modem/veks/transform/fixed_point_fft.h"

namespace veks {
namespace {

constexpr Direction forward = Direction::forward;

int highest_integer_order(Variant v, VekAlgHint hint) {
    if (hint == VekAlgHint::none) return PerVariant{8, 8, 5, 3}[v];
    return hint == VekAlgHint::fast ? PerVariant{8, 10, 5, 3}[v] : 0;
}

bool is_real(const VekFftCtx_16s& ctx) { return ctx.id == ContextKind::fft_real_16s; }

// The signal in 32-bit values, with room for the two more of the CCS layout.
i64 signal_bytes(const VekFftCtx_16s& ctx) {
    const i64 len = i64{1} << ctx.order;
    return (is_real(ctx) ? len + 2 : 2 * len) * 4;
}

Status prepare_integer_path(VekFftCtx_16s& ctx) {
    const TabTwdBase_16s base(ctx.order);
    VEKS_TRY(check_allocated(base));
    const int len = 1 << ctx.order, complex_order = ctx.order - is_real(ctx);
    ctx.bitRev = veks_createTabBitRev(complex_order);
    ctx.twdR4 = root_table(base, complex_order, len < 4 ? 1 : 1 << complex_order);
    VEKS_TRY(check_allocated(ctx.bitRev, ctx.twdR4));
    if (is_real(ctx)) {
        ctx.realTwdR4 = root_table(base, ctx.order, len / 4 + 1);
        VEKS_TRY(check_allocated(ctx.realTwdR4));
    }
    const int spare_bytes = is_real(ctx) ? 0 : len * int{sizeof(Vek16sc)};
    return report_size(signal_bytes(ctx) + spare_bytes + buffer_alignment, &ctx.bufSize);
}

Status prepare_float_path(VekFftCtx_16s& ctx) {
    const ContextKind kind = is_real(ctx) ? ContextKind::fft_real_32f : ContextKind::fft_32fc;
    VEKS_TRY(create_context(ctx.floatCtx, {kind, ctx.variant, ctx.flag, VekAlgHint::none, 0}, ctx.order));
    return report_size(signal_bytes(ctx) + ctx.floatCtx->bufSize + buffer_alignment, &ctx.bufSize);
}

// `count` 16-bit values, as count / 2 complex ones, through the integer path.
void in_fixed_point(const VekFftCtx_16s& ctx, const i16* src, i16* dst, int count, VekScaleFactor sf, u8* work) {
    i32* const values = view_as<i32>(work);
    Vek32sc* const z = view_as<Vek32sc>(work);
    const int len = count / 2;
    veks_cnvrt_16s32s(src, values, count, ctx.headroom_shift());
    if (len > 1) {
        veks_jFft_Core_16s(ctx.variant, z, len, forward, ctx.twdR4.get());
        bit_reverse(z, z, len, ctx.bitRev.get());
        if (is_real(ctx)) veks_jRealRecombine_16s(ctx.variant, z, len, ctx.realTwdR4.get());
    }
    if (is_real(ctx)) z[0] = {z[0].re + z[0].im, z[0].re - z[0].im};
    if (ctx.sqrt2Step()) veks_ibMpyBySqrt2_32s(values, count);
    veks_cnvrt_32s16s(values, dst, count, i64{sf} + ctx.norm_shift(forward) + ctx.headroom_shift());
}

void in_floats(const VekFftCtx_16s& ctx, const i16* src, i16* dst, int count, VekScaleFactor sf, u8* work) {
    float* const values = view_as<float>(work);
    u8* const rest = align_up(work + signal_bytes(ctx), buffer_alignment);
    samples_to_floats(ctx.variant, src, values, count);
    if (is_real(ctx)) {
        run_real_fft(*ctx.floatCtx, values, values, rest);
    } else {
        run_fft<forward>(*ctx.floatCtx, ctx.order, view_as<Vek32fc>(work), view_as<Vek32fc>(work), rest);
    }
    floats_to_samples(ctx.variant, values, dst, count, sf);
}

Status transform(const VekFftCtx_16s& ctx, const i16* src, i16* dst, int count, VekScaleFactor sf, u8* buffer) {
    return with_work_buffer(ctx, buffer, [&](u8* work) {
        if (ctx.order > 0) return (ctx.floatCtx ? in_floats : in_fixed_point)(ctx, src, dst, count, sf, work);
        for (int i = 0; i < count; ++i) dst[i] = narrowed(src[i], sf);
    });
}

Status forward_complex(const Vek16sc* src, Vek16sc* dst, const VekFftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    VEKS_TRY(check_context(ctx, ContextKind::fft_16sc, src, dst));
    return transform(*ctx, view_as<const i16>(src), view_as<i16>(dst), 2 << ctx->order, sf, buffer);
}

Status forward_real(const i16* src, i16* dst, const VekFftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    VEKS_TRY(check_context(ctx, ContextKind::fft_real_16s, src, dst));
    VEKS_TRY(transform(*ctx, src, dst, 1 << ctx->order, sf, buffer));
    perm_to_ccs(dst, 1 << ctx->order);
    return Status::ok;
}

}  // namespace

Status create_context(Owned<VekFftCtx_16s>& result, const TransformContext& head, int order) {
    if (order < 0 || order > highest_fft_order) return Status::bad_fft_order;
    return build_context(result, head, [=](VekFftCtx_16s& ctx) {
        VEKS_TRY(check_flag(ctx.flag));
        ctx.order = order;
        if (order == 0) return Status::ok;
        return order <= highest_integer_order(ctx.variant, ctx.hint) ? prepare_integer_path(ctx)
                                                                     : prepare_float_path(ctx);
    });
}

}  // namespace veks

VEKS_FFT_16S(VEKS_DEFINE)
