// The 16-bit FFTs. Short ones run in fixed point and round halves up; the others run in floats and round them to even.
#include "modem/veks/transform/fft_16s.h"

#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/fft.h"
#include "modem/veks/transform/fixed_point_fft.h"
#include "modem/veks/transform/through_floats.h"

namespace veks {
namespace {

int highest_integer_order(Variant v, VekAlgHint hint) {
    if (hint == VekAlgHint::none) return PerVariant{8, 8, 5, 3}[v];
    return hint == VekAlgHint::fast ? PerVariant{8, 10, 5, 3}[v] : 0;
}

bool is_real(const VekFftCtx_16s& ctx) { return ctx.id == ContextKind::fft_real_16s; }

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
    return report_size(signal_bytes(ctx.length(), is_real(ctx)) + spare_bytes + buffer_alignment, &ctx.bufSize);
}

Status prepare_float_path(VekFftCtx_16s& ctx) {
    using enum ContextKind;
    const ContextKind kind = is_real(ctx) ? fft_real_32f : ctx.id == fft_split_16s ? fft_split_32f : fft_32fc;
    VEKS_TRY(create_context(ctx.floatCtx, {kind, ctx.variant, ctx.flag, VekAlgHint::none, 0}, ctx.order));
    return report_size(signal_bytes(ctx.length(), is_real(ctx)) + ctx.floatCtx->bufSize + buffer_alignment,
                       &ctx.bufSize);
}

// `count` 16-bit values, as count / 2 complex ones, through the integer path.
template <Direction d>
void in_fixed_point(const VekFftCtx_16s& ctx, const i16* src, i16* dst, int count, VekScaleFactor sf, u8* work) {
    i32* const values = view_as<i32>(work);
    Vek32sc* const z = view_as<Vek32sc>(work);
    const int len = count / 2;
    const auto recombine = [&](const auto& kernel) {
        z[0] = {z[0].re + z[0].im, z[0].re - z[0].im};
        if (len > 1) kernel(ctx.variant, z, len, ctx.realTwdR4.get());
    };
    const auto back = [](Variant v, Vek32sc* data, int n, const Vek16sc* roots) {
        veks_jCcsRecombine_16s(v, data, n, Direction::inverse, roots);
    };
    veks_cnvrt_16s32s(src, values, count, ctx.headroom_shift());
    if (is_real(ctx) && d == Direction::inverse) recombine(back);
    if (len > 1) {
        veks_jFft_Core_16s(ctx.variant, z, len, is_real(ctx) ? Direction::forward : d, ctx.twdR4.get());
        bit_reverse(z, z, len, ctx.bitRev.get());
    }
    if (is_real(ctx) && d == Direction::forward) recombine(veks_jRealRecombine_16s);
    if (ctx.sqrt2Step()) veks_ibMpyBySqrt2_32s(values, count);
    veks_cnvrt_32s16s(values, dst, count, i64{sf} + ctx.norm_shift(d) + ctx.headroom_shift());
}

template <Direction d>
void in_fixed_point(const VekFftCtx_16s& ctx, const Vek16sc* src, Vek16sc* dst, int len, VekScaleFactor sf, u8* work) {
    in_fixed_point<d>(ctx, view_as<const i16>(src), view_as<i16>(dst), 2 * len, sf, work);
}

// Split samples are interleaved first, behind the widened ones.
template <Direction d>
void in_fixed_point(const VekFftCtx_16s& ctx, Split<const i16> src, Split<i16> dst, int len, VekScaleFactor sf,
                    u8* work) {
    Vek16sc* const pairs = view_as<Vek16sc>(work + len * sizeof(Vek32sc));
    copy_values(src, pairs, len);
    in_fixed_point<d>(ctx, pairs, pairs, len, sf, work);
    copy_values(pairs, dst, len);
}

template <Direction d>
void transform(const VekFftCtx_16s& ctx, auto src, auto dst, VekScaleFactor sf, u8* work) {
    if (ctx.order == 0) return narrow_point(src, dst, sf);
    if (!ctx.floatCtx) return in_fixed_point<d>(ctx, src, dst, ctx.length(), sf, work);
    through_floats(ctx.variant, src, dst, ctx.length(), sf, work, [&]<class Data>(Data values, u8* rest) {
        if constexpr (std::same_as<Data, float*>) {
            run_real_fft<d>(*ctx.floatCtx, values, values, rest);
        } else {
            run_fft<d>(*ctx.floatCtx, ctx.order, values, values, rest);
        }
    });
}

template <Direction d, class Data>
Status fft_16s(auto src, Data dst, const VekFftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    const ContextKind kind = std::is_pointer_v<Data> ? ContextKind::fft_16sc : ContextKind::fft_split_16s;
    return complex_transform(ctx, kind, src, dst, buffer, [&](u8* work) { transform<d>(*ctx, src, dst, sf, work); });
}

template <Direction d, SpectrumLayout layout>
Status real_fft_16s(const i16* src, i16* dst, const VekFftCtx_16s* ctx, VekScaleFactor sf, u8* buffer) {
    return real_transform<d>(layout, src, dst, ctx, ContextKind::fft_real_16s, buffer,
                             [=](const i16* from, i16* to, u8* work) { transform<d>(*ctx, from, to, sf, work); });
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
