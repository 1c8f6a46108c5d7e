// The choice of strategy, the table of roots, and the two strategies that are a single butterfly.
#include "modem/veks/transform/dft_32f.h"

#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/dft.h"

namespace veks {
namespace {

// In extended precision in every variant.
template <Direction d>
constexpr VekFftSmallTable small_dfts = {small_transform<d, Extended, 1>, small_transform<d, Extended, 2>,
                                         small_transform<d, Extended, 3>, small_transform<d, Extended, 4>};

DftStrategy choose_strategy(VekDftCtx_32f& ctx) {
    if (ctx.len <= longest_small_dft) return DftStrategy::small;
    if (std::has_single_bit(static_cast<u32>(ctx.len))) return DftStrategy::power_of_two;
    if (testDftPrimeFact(ctx, ctx.len)) return DftStrategy::prime_factor;
    return ctx.len <= longest_direct_dft ? DftStrategy::direct : DftStrategy::convolution;
}

Status prepare(VekDftCtx_32f& ctx) {
    if (ctx.strategy == DftStrategy::small) return Status::ok;
    if (ctx.strategy == DftStrategy::convolution) return veks_initDftConv_32f(ctx, ctx.len);
    if (ctx.strategy == DftStrategy::power_of_two) {
        const int order = std::countr_zero(static_cast<u32>(ctx.len));
        VEKS_TRY(create_context(ctx.fftPow2, {ContextKind::fft_32fc, ctx.variant, ctx.flag, ctx.hint, 0}, order));
        ctx.bufSize = ctx.fftPow2->bufSize;
        return Status::ok;
    }
    const TabDftBase_32f base(ctx.len);
    VEKS_TRY(check_allocated(base));
    if (ctx.strategy == DftStrategy::prime_factor) return veks_initDftPrimeFact_32f(ctx, ctx.len, base);
    ctx.dirTable = base.veks_createTabDftDir_32f(ctx.len);
    ctx.bufSize = ctx.len * int{sizeof(Vek32fc)} + buffer_alignment;
    return check_allocated(ctx.dirTable);
}

template <Direction d>
Status dft(const Vek32fc* src, Vek32fc* dst, const VekDftCtx_32f* ctx, u8* buffer) {
    VEKS_TRY(check_context(ctx, ContextKind::dft_32fc, src, dst));
    return with_work_buffer(*ctx, buffer, [&](u8* work) { run_dft<d>(*ctx, src, dst, work); });
}

}  // namespace

// Only the smallest arc that the length's symmetries allow is evaluated; the rest is reflected.
TabDftBase_32f::TabDftBase_32f(i64 len) : len_(len), roots_(allocate<Vek32fc>(len)) {
    if (!roots_) return;
    const double step = 2 * std::numbers::pi / static_cast<double>(len);
    for (i64 k = 0; k < len; ++k) {
        if (k > len / 2) {
            roots_[k] = conjugate(roots_[len - k]);
        } else if (len % 2 == 0 && k > len / 4) {
            roots_[k] = {-roots_[len / 2 - k].re, roots_[len / 2 - k].im};
        } else if (len % 4 == 0 && k > len / 8) {
            roots_[k] = {-roots_[len / 4 - k].im, -roots_[len / 4 - k].re};
        } else {
            const double angle = static_cast<double>(k) * step;
            roots_[k] = parts_as<float>(Vek64fc{std::cos(angle), -std::sin(angle)});
        }
    }
}

Owned<Vek32fc[]> TabDftBase_32f::veks_createTabDftDir_32f(int len) const {
    return tabulate(len, [&](int k) { return root(k, len); });
}

Status create_context(Owned<VekDftCtx_32f>& result, const TransformContext& head, int len) {
    if (len <= 0) return Status::bad_size;
    return build_context(result, head, [=](VekDftCtx_32f& ctx) {
        VEKS_TRY(check_flag(ctx.flag));
        ctx.len = len;
        ctx.set_norm_factor(len);
        ctx.strategy = choose_strategy(ctx);
        return prepare(ctx);
    });
}

template <Direction d>
void veks_cDft_Dir_32fc(Variant v, const Vek32fc* src, Vek32fc* dst, int len, const Vek32fc* roots, Vek32fc* work) {
    in_precision_of(v, [=]<class Real>() {
        constexpr int running_sums = std::same_as<Real, float> ? 2 : 1;
        odd_butterfly<d, Real, running_sums>(
            len, roots, work, [=](int t) { return parts_as<Real>(src[t]); },
            [=](int k, Complex<Real> bin) { dst[k] = parts_as<float>(bin); });
    });
}

template <Direction d>
void run_dft(const VekDftCtx_32f& ctx, const Vek32fc* src, Vek32fc* dst, u8* work) {
    Vek32fc* const values = view_as<Vek32fc>(work);
    switch (ctx.strategy) {
    case DftStrategy::small: return small_dfts<d>[ctx.len - 1](src, dst, ctx.factor(d));
    case DftStrategy::power_of_two: return run_fft<d>(*ctx.fftPow2, ctx.fftPow2->order, src, dst, work);
    case DftStrategy::prime_factor: veks_cDft_PrimeFact_32fc<d>(ctx, src, dst, values); break;
    case DftStrategy::direct: veks_cDft_Dir_32fc<d>(ctx.variant, src, dst, ctx.len, ctx.dirTable.get(), values); break;
    case DftStrategy::convolution: veks_cDft_Conv_32fc(ctx, src, dst, ctx.len, d, values); break;
    }
    veks_rbMpy1_32f(ctx.factor(d), dst, ctx.len);
}

VEKS_BOTH_DIRECTIONS(veks_cDft_Dir_32fc);
VEKS_BOTH_DIRECTIONS(run_dft);

}  // namespace veks

VEKS_DFT_32F(VEKS_DEFINE)
