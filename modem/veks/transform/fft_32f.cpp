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
constexpr PerVariant<int> highest_natural_order{0, 0, 9, 14};

constexpr bool uses_lookup_table(Variant v, int order) { return has_hzb2(v) || order <= highest_natural_order[v]; }

// ---- Construction
// ----------------------------------------------------------------------------------------------------

Status createTablesCFFT(VekFftCtx_32f& ctx, int order, const TabTwdBase_32f& base) {
    const Variant v = ctx.variant;
    ctx.bitRev = uses_lookup_table(v, order) ? veks_createTabBitRevNorm(order) : veks_createTabBitRev(order);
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

Owned<Vek32fc[]> recombination_table(const VekFftCtx_32f& ctx, const auto& entry) {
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
    ctx.realRec = recombination_table(ctx, [&](int k) {
        const Vek32fc w = base.root(k, ctx.order);
        return Vek32fc{0.5f * w.re, static_cast<float>(0.5 + 0.5 * w.im)};
    });
    ctx.ccsRec = recombination_table(ctx, [&](int k) { return base.root(k, ctx.order); });
    return check_allocated(ctx.realRec, ctx.ccsRec);
}

// ---- Transforms
// ------------------------------------------------------------------------------------------------------

template <Direction d, class Real>
constexpr VekFftSmallTable small_ffts = {small_transform<d, Real, 1>, small_transform<d, Real, 2>,
                                         small_transform<d, Real, 4>, small_transform<d, Real, 8>};

template <Direction d>
void small_fft(const VekFftCtx_32f& ctx, const Vek32fc* src, Vek32fc* dst) {
    (has_hzb(ctx.variant) ? small_ffts<d, float> : small_ffts<d, Extended>)[ctx.order](src, dst, ctx.factor(d));
}

void small_real_fft(const VekFftCtx_32f& ctx, const float* src, float* dst) {
    const int len = 1 << ctx.order;
    Vek32fc bins[1 << highest_small_order] = {};
    for (int i = 0; i < len; ++i) bins[i].re = src[i];
    small_fft<Direction::forward>(ctx, bins, bins);
    bins[0].im = bins[len / 2].re;
    ownsCopy_8u(bins, dst, len * sizeof(float));
}

// Bins k and M - k of the half-length spectrum become bins k and M - k of the real signal's.
template <class Real>
[[gnu::always_inline]] inline void recombine(Complex<Real>& bin, Complex<Real>& mirror, Complex<Real> entry) {
    const auto [a, b] = bin;
    const auto [c, d] = mirror;
    const Real v = (a - c) * entry.im + (b + d) * entry.re, w = (b + d) * entry.im - (a - c) * entry.re;
    bin = {c + v, w - d};
    mirror = {a - v, w - b};
}

void veks_cRealRecombine_32f(Variant v, Vek32fc* z, int len, const Vek32fc* table) {
    z[0] = {z[0].re + z[0].im, z[0].re - z[0].im};
    const Vek32fc middle = z[len / 2];
    for (int k = 1; has_hzb(v) && k < len / 2; k += 4) {
        Vek32fc* const mirrors = z + len - k - 3;
        Quad bin = separated(load_quad(z + k)), mirror = reversed(separated(load_quad(mirrors)));
        recombine(bin, mirror, load_quad(table + k - 1));
        store_quad(z + k, interleaved(bin));
        store_quad(mirrors, interleaved(reversed(mirror)));
    }
    for (int k = 1; !has_hzb(v) && k < len / 2; ++k) {
        Complex<Extended> bin = parts_as<Extended>(z[k]), mirror = parts_as<Extended>(z[len - k]);
        recombine(bin, mirror, parts_as<Extended>(table[k]));
        z[k] = parts_as<float>(bin);
        z[len - k] = parts_as<float>(mirror);
    }
    z[len / 2] = conjugate(middle);
}

template <Direction d>
Status fft(const Vek32fc* src, Vek32fc* dst, const VekFftCtx_32f* ctx, u8* buffer) {
    VEKS_TRY(check_context(ctx, ContextKind::fft_32fc, src, dst));
    return with_work_buffer(*ctx, buffer, [&](u8* work) { run_fft<d>(*ctx, ctx->order, src, dst, work); });
}

Status real_fft_to_ccs(const float* src, float* dst, const VekFftCtx_32f* ctx, u8* buffer) {
    VEKS_TRY(check_context(ctx, ContextKind::fft_real_32f, src, dst));
    return with_work_buffer(*ctx, buffer, [&](u8* work) {
        run_real_fft(*ctx, src, dst, work);
        perm_to_ccs(dst, 1 << ctx->order);
    });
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

template <Direction d>
void run_fft(const VekFftCtx_32f& ctx, int order, const Vek32fc* src, Vek32fc* dst, u8* work) {
    if (ctx.order <= highest_small_order) return small_fft<d>(ctx, src, dst);
    const Variant v = ctx.variant;
    const int len = 1 << order;
    if (order <= highest_natural_order[v]) {
        veks_cRadix4Norm_32fc<d>(src, dst, order, ctx.twdL1, ctx.bitRev.get(), view_as<Vek32fc>(work));
    } else {
        (uses_lookup_table(v, order) ? bit_reverse_by_lookup : bit_reverse<Vek32fc>)(src, dst, len, ctx.bitRev.get());
        if (order > highest_radix4_order[v]) return veks_cFft_Large_32fc<d>(ctx, dst, order, view_as<Vek32fc>(work));
        veks_cRadix4_32fc<d>(v, dst, order, ctx.twdL1);
    }
    veks_rbMpy1_32f(ctx.factor(d), dst, len);
}

VEKS_BOTH_DIRECTIONS(run_fft);

void run_real_fft(const VekFftCtx_32f& ctx, const float* src, float* dst, u8* work) {
    if (ctx.order <= highest_small_order) return small_real_fft(ctx, src, dst);
    run_fft<Direction::forward>(ctx, ctx.order - 1, view_as<const Vek32fc>(src), view_as<Vek32fc>(dst), work);
    veks_cRealRecombine_32f(ctx.variant, view_as<Vek32fc>(dst), (1 << ctx.order) / 2, ctx.realRec.get());
}

}  // namespace veks

VEKS_FFT_32F(VEKS_DEFINE)
