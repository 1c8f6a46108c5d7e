// The float FFT chooses its kernel by order and variant. Real data are taken in pairs as a complex signal of half the
// length, whose spectrum one pass then untangles.
#include "modem/veks/transform/fft_32f.h"

#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/fft.h"
#include "modem/veks/transform/radix4.h"

namespace veks {
namespace {

// Up to this order the kernel reads its input in natural order, and no pass is spent on the permutation.
int highest_natural_order(const VekFftCtx_32f& ctx) {
    return PerVariant{0, 0, ctx.id == ContextKind::fft_split_32f ? 8 : 9, 14}[ctx.variant];
}

bool uses_lookup_table(const VekFftCtx_32f& ctx, int order) {
    return has_hzb2(ctx.variant) || order <= highest_natural_order(ctx);
}

// ---- Construction
// ----------------------------------------------------------------------------------------------------

Status createTablesCFFT(VekFftCtx_32f& ctx, int order, const TabTwdBase_32f& base) {
    const Variant v = ctx.variant;
    ctx.bitRev = uses_lookup_table(ctx, order) ? veks_createTabBitRevNorm(order) : veks_createTabBitRev(order);
    VEKS_TRY(check_allocated(ctx.bitRev));
    const int kernel_bytes = has_hzb(v) ? int{sizeof(Vek32fc)} << std::min(order, highest_radix4_order[v]) : 0;
    if (order > highest_radix4_order[v]) {
        VEKS_TRY(veks_createTabTwd_Large_32f(ctx, order, base));
        ctx.bufSize += kernel_bytes + buffer_alignment;
        return Status::ok;
    }
    ctx.twdL1 = veks_createTabTwd_L1_32f(v, order, base);
    ctx.bufSize = has_hzb(v) ? kernel_bytes + buffer_alignment : 0;
    return check_allocated(ctx.twdL1);
}

template <Direction d>
Owned<Vek32fc[]> recombination_table(const VekFftCtx_32f& ctx, const TabTwdBase_32f& base) {
    const auto entry = [&](int k) { return recombination_entry<d>(base.root(k, ctx.order)); };
    const int count = (1 << ctx.order) / 4;
    if (!has_hzb(ctx.variant)) return tabulate(count, entry);
    Owned<Vek32fc[]> table = allocate<Vek32fc>(count);
    for (int k = 0; table && k < count; k += 4) {
        store_quad(&table[k], Quad{} + make_quad([&](int i) { return entry(k + 1 + i); }));
    }
    return table;
}

Status build_tables(VekFftCtx_32f& ctx) {
    const bool real = ctx.id == ContextKind::fft_real_32f;
    const int complex_order = ctx.order - real;
    if (i64{sizeof(Vek32fc)} << complex_order > highest<int>) return Status::no_memory;  // before a billion sines
    const TabTwdBase_32f base(ctx.order);
    VEKS_TRY(check_allocated(base));
    VEKS_TRY(createTablesCFFT(ctx, complex_order, base));
    if (!real) return Status::ok;
    ctx.realRec = recombination_table<Direction::forward>(ctx, base);
    ctx.ccsRec = recombination_table<Direction::inverse>(ctx, base);
    return check_allocated(ctx.realRec, ctx.ccsRec);
}

// ---- Transforms
// ------------------------------------------------------------------------------------------------------

template <Direction d, class Real, class Data>
constexpr VekFftSmallTable<Data> small_ffts = {small_transform<d, Real, 1, Data>, small_transform<d, Real, 2, Data>,
                                               small_transform<d, Real, 4, Data>, small_transform<d, Real, 8, Data>};

template <Direction d, class Data>
void small_fft(const VekFftCtx_32f& ctx, Source<Data> src, Data dst) {
    (has_hzb(ctx.variant) ? small_ffts<d, float, Data> : small_ffts<d, Extended, Data>)[ctx.order](src, dst,
                                                                                                   ctx.factor(d));
}

void permute(const VekFftCtx_32f& ctx, int order, const auto* src, auto* dst) {
    bit_reverse(uses_lookup_table(ctx, order), src, dst, 1 << order, ctx.bitRev.get());
}

void permute(const VekFftCtx_32f& ctx, int order, Split<const float> src, SplitData dst) {
    permute(ctx, order, src.re, dst.re);
    permute(ctx, order, src.im, dst.im);
}

template <Direction d, class Data>
Status fft(Source<Data> src, Data dst, const VekFftCtx_32f* ctx, u8* buffer) {
    const ContextKind kind = is_split<Data> ? ContextKind::fft_split_32f : ContextKind::fft_32fc;
    return complex_transform(ctx, kind, src, dst, buffer,
                             [&](u8* work) { run_fft<d>(*ctx, ctx->order, src, dst, work); });
}

template <Direction d, SpectrumLayout layout>
Status real_fft(const float* src, float* dst, const VekFftCtx_32f* ctx, u8* buffer) {
    return real_transform<d>(layout, src, dst, ctx, ContextKind::fft_real_32f, buffer,
                             [=](auto... arguments) { run_real_fft<d>(*ctx, arguments...); });
}

}  // namespace

Status create_context(Owned<VekFftCtx_32f>& result, const TransformContext& head, int order) {
    if (order < 0 || order > highest_fft_order) return Status::bad_fft_order;
    return build_context(result, head, [=](VekFftCtx_32f& ctx) {
        VEKS_TRY(check_flag(ctx.flag));
        ctx.order = order;
        ctx.set_norm_factor(1 << order);
        return order > highest_small_order ? build_tables(ctx) : Status::ok;
    });
}

template <Direction d, class Data>
void run_fft(const VekFftCtx_32f& ctx, int order, Source<Data> src, Data dst, u8* work) {
    if (ctx.order <= highest_small_order) return small_fft<d>(ctx, src, dst);
    const Variant v = ctx.variant;
    const int len = 1 << order;
    if (order <= highest_natural_order(ctx)) {
        veks_cRadix4Norm_32fc<d>(src, dst, order, ctx.twdL1, ctx.bitRev.get(), view_as<Vek32fc>(work));
    } else {
        permute(ctx, order, src, dst);
        if (order > highest_radix4_order[v]) return veks_cFft_Large_32fc<d>(ctx, dst, order, view_as<Vek32fc>(work));
        veks_cRadix4_32fc<d>(v, dst, order, ctx.twdL1);
    }
    veks_rbMpy1_32f(ctx.factor(d), dst, len);
}

template <Direction d>
void run_real_fft(const VekFftCtx_32f& ctx, const float* src, float* dst, u8* work) {
    if (ctx.order <= highest_small_order) {
        Vek32fc values[1 << highest_small_order];
        return as_complex_transform<d>(src, dst, ctx.length(), values, [&] { small_fft<d>(ctx, values, values); });
    }
    const Vek32fc* const input = view_as<const Vek32fc>(src);
    Vek32fc* const pairs = view_as<Vek32fc>(dst);
    const int half = ctx.length() / 2;
    if (d == Direction::inverse) veks_cRealRecombine_32f<d>(ctx.variant, input, pairs, half, ctx.ccsRec.get());
    run_fft<d>(ctx, ctx.order - 1, d == Direction::forward ? input : pairs, pairs, work);
    if (d == Direction::forward) veks_cRealRecombine_32f<d>(ctx.variant, pairs, pairs, half, ctx.realRec.get());
}

VEKS_BOTH_LAYOUTS(run_fft);
VEKS_BOTH_DIRECTIONS(run_real_fft);

}  // namespace veks

VEKS_FFT_32F(VEKS_DEFINE)
