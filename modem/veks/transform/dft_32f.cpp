// The choice of strategy, the table of roots, and the two strategies that are a single butterfly.
#include "modem/veks/transform/dft_32f.h"

#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/dft.h"

namespace veks {
namespace {

// In extended precision in every variant.
template <Direction d, class Data>
constexpr VekFftSmallTable<Data> small_dfts = {
    small_transform<d, Extended, 1, Data>, small_transform<d, Extended, 2, Data>, small_transform<d, Extended, 3, Data>,
    small_transform<d, Extended, 4, Data>};

bool is_real(const VekDftCtx_32f& ctx) { return ctx.id == ContextKind::dft_real_32f; }
bool is_odd_real(const VekDftCtx_32f& ctx) { return is_real(ctx) && ctx.len % 2 == 1; }

// The length that the strategy sees: an even number of real values are taken in pairs.
int planned_length(const VekDftCtx_32f& ctx) { return is_real(ctx) && ctx.len % 2 == 0 ? ctx.len / 2 : ctx.len; }

// The first two tests look at the caller's length, the others at the planned one. So 302 real
// values are planned as 151 complex points, a prime above 150, and go to convolution, while 151
// real values are within the limit of 180 and are done directly. testDftPrimeFact also leaves the
// factors in the context, where prepare() expects them for the same length.
DftStrategy choose_strategy(VekDftCtx_32f& ctx) {
    if (ctx.len <= longest_small_dft) return DftStrategy::small;
    if (std::has_single_bit(static_cast<u32>(ctx.len))) return DftStrategy::power_of_two;
    if (testDftPrimeFact(ctx, planned_length(ctx))) return DftStrategy::prime_factor;
    const int longest_direct = is_odd_real(ctx) ? longest_direct_real_dft : longest_direct_dft;
    return planned_length(ctx) <= longest_direct ? DftStrategy::direct : DftStrategy::convolution;
}

// The order is the exponent, 10 for 1024 points. The nested FFT gets the full length, even for
// real data, and the caller's flag: it normalises by itself, so run_dft and run_real_dft return
// straight after it.
Status prepare_fft(VekDftCtx_32f& ctx) {
    using enum ContextKind;
    const ContextKind kind = is_real(ctx) ? fft_real_32f : ctx.id == dft_split_32f ? fft_split_32f : fft_32fc;
    const int order = std::countr_zero(static_cast<u32>(ctx.len));
    VEKS_TRY(create_context(ctx.fftPow2, {kind, ctx.variant, ctx.flag, ctx.hint, 0}, order));
    ctx.bufSize = ctx.fftPow2->bufSize;
    return Status::ok;
}

template <Direction d>
Owned<Vek32fc[]> recombination_table(int len, const TabDftBase_32f& base) {
    // One entry for each k below len / 4, rounded up: 3 for a length of 10 or of 12.
    return tabulate((len + 3) / 4, [&](int k) { return recombination_entry<d>(base.root(k, len)); });
}

Status prepare(VekDftCtx_32f& ctx) {
    // bufSize stays 0 here, so a call without a buffer allocates nothing.
    if (ctx.strategy == DftStrategy::small) return Status::ok;
    if (ctx.strategy == DftStrategy::power_of_two) return prepare_fft(ctx);
    const int len = planned_length(ctx);
    if (ctx.strategy == DftStrategy::convolution) {
        VEKS_TRY(veks_initDftConv_32f(ctx, len));
        // Bluestein's tables are complete by now; roots are wanted further on just to recombine
        // pairs.
        if (len == ctx.len) return Status::ok;
    }
    // The table spans the caller's length even when the plan has half of it, because recombination
    // uses the finer roots. root(k, len) then steps through it by 2.
    const TabDftBase_32f base(ctx.len);
    VEKS_TRY(check_allocated(base));
    if (len != ctx.len) {
        ctx.fwdRec = recombination_table<Direction::forward>(ctx.len, base);
        ctx.invRec = recombination_table<Direction::inverse>(ctx.len, base);
        VEKS_TRY(check_allocated(ctx.fwdRec, ctx.invRec));
    }
    if (ctx.strategy == DftStrategy::convolution) return Status::ok;
    if (ctx.strategy == DftStrategy::prime_factor) {
        // Set before the plan is made, since it asks for a different one.
        ctx.outOfOrder = ctx.id == ContextKind::dft_out_of_order;
        return veks_initDftPrimeFact_32f(ctx, len, base);
    }
    ctx.dirTable = base.veks_createTabDftDir_32f(len);
    // The kernels use len - 1 values, so this leaves one spare. With 7 points, real data take 7 *
    // 4 + 16 = 44 bytes and complex data 7 * 8 + 16 = 72.
    ctx.bufSize = len * (is_odd_real(ctx) ? int{sizeof(float)} : int{sizeof(Vek32fc)}) + buffer_alignment;
    return check_allocated(ctx.dirTable);
}

// len is odd, and `work` holds len - 1 values.
template <Direction d>
void veks_cDft_Dir_32fc(Variant v, auto src, auto dst, int len, const Vek32fc* roots, Vek32fc* work) {
    // odd_butterfly has read all of src into `work` and a local before it writes dst, so the two
    // may be the same array, as run_in_pairs needs.
    in_precision_of(v, [=]<class Real>() {
        odd_butterfly<d, Real, direct_running_sums<Real>>(
            len, roots, work, [=](int t) { return parts_as<Real>(src[t]); },
            [=](int k, Complex<Real> bin) { dst[k] = parts_as<float>(bin); });
    });
}

// The strategies that leave normalisation to their caller, on complex data; and on an odd number of real values.
template <Direction d, class Data>
void run_strategy(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, Vek32fc* work) {
    const int len = planned_length(ctx);
    if (ctx.strategy == DftStrategy::direct)
        return veks_cDft_Dir_32fc<d>(ctx.variant, src, dst, len, ctx.dirTable.get(), work);
    if (ctx.strategy == DftStrategy::convolution) return veks_cDft_Conv_32fc<d>(ctx, src, dst, len, work);
    if constexpr (!is_split<Data>) {
        if (ctx.outOfOrder) return veks_cDft_OutOrd_32fc<d>(ctx, src, dst, work);
    }
    // What is left is prime_factor in natural order, as run_dft has already dealt with the small
    // lengths and powers of two. The out-of-order kernel takes interleaved data alone, hence the
    // compile-time test above.
    veks_cDft_PrimeFact_32fc<d>(ctx, src, dst, work);
}

template <Direction d>
void run_real_strategy(const VekDftCtx_32f& ctx, const float* src, float* dst, Vek32fc* work) {
    if (ctx.strategy == DftStrategy::direct)
        return veks_rDft_Dir_32f<d>(ctx.variant, src, dst, ctx.len, ctx.dirTable.get(), work);
    if (ctx.strategy == DftStrategy::prime_factor) return veks_rDft_PrimeFact_32f<d>(ctx, src, dst, work);
    veks_rDft_Conv_32f<d>(ctx, src, dst, work);
}

template <Direction d>
void run_in_pairs(const VekDftCtx_32f& ctx, const Vek32fc* src, Vek32fc* dst, Vek32fc* work) {
    // Going back, the spectrum of the real values must first be turned into that of the
    // half-length complex signal, which is then transformed within dst; going forward, the same
    // two steps come in the opposite order. Either way src is just read, and 10 real values cost a
    // 5-point transform.
    if (d == Direction::inverse) veks_rDftRecombine_32f<d>(ctx.variant, src, dst, ctx.len / 2, ctx.invRec.get());
    run_strategy<d>(ctx, d == Direction::forward ? src : dst, dst, work);
    if (d == Direction::forward) veks_rDftRecombine_32f<d>(ctx.variant, dst, dst, ctx.len / 2, ctx.fwdRec.get());
}

template <Direction d, class Data>
Status dft(Source<Data> src, Data dst, const VekDftCtx_32f* ctx, u8* buffer,
           ContextKind kind = is_split<Data> ? ContextKind::dft_split_32f : ContextKind::dft_32fc) {
    return complex_transform(ctx, kind, src, dst, buffer, [&](u8* work) { run_dft<d>(*ctx, src, dst, work); });
}

template <Direction d>
Status out_of_order_dft(const Vek32fc* src, Vek32fc* dst, const VekDftCtx_32f* ctx, u8* buffer) {
    // The kind is passed explicitly because the data type alone would select dft_32fc, and an
    // out-of-order context would be refused as the wrong one.
    return dft<d>(src, dst, ctx, buffer, ContextKind::dft_out_of_order);
}

template <Direction d, SpectrumLayout layout>
Status real_dft(const float* src, float* dst, const VekDftCtx_32f* ctx, u8* buffer) {
    return real_transform<d>(layout, src, dst, ctx, ContextKind::dft_real_32f, buffer,
                             [=](auto... arguments) { run_real_dft<d>(*ctx, arguments...); });
}

}  // namespace

// Only the smallest arc that the length's symmetries allow is evaluated; the rest is reflected.
TabDftBase_32f::TabDftBase_32f(i64 len) : len_(len), roots_(allocate<Vek32fc>(len)) {
    // A failed allocation leaves the table empty, which its bool conversion reports; prepare()
    // tests that before it takes any root.
    if (!roots_) return;
    const double step = 2 * std::numbers::pi / static_cast<double>(len);
    // k must ascend, since each reflection reads a lower entry that is already filled. With 16
    // points just k = 0, 1 and 2 are evaluated: root 1 is (0.924, -0.383), root 3 swaps it to
    // (0.383, -0.924), root 5 negates the real part of root 3, and root 11 is the conjugate of
    // root 5. Roots on the axes come out exact, as they derive from root 0.
    for (i64 k = 0; k < len; ++k) {
        if (k > len / 2) {
            roots_[k] = conjugate(roots_[len - k]);
        } else if (len % 2 == 0 && k > len / 4) {
            roots_[k] = {-roots_[len / 2 - k].re, roots_[len / 2 - k].im};
        } else if (len % 4 == 0 && k > len / 8) {
            roots_[k] = {-roots_[len / 4 - k].im, -roots_[len / 4 - k].re};
        } else {
            const double angle = static_cast<double>(k) * step;
            // The angle and its sine and cosine are in double precision, and rounding to float
            // comes last.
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
        // Each step reads what earlier ones stored: the factor depends on a valid flag, the
        // strategy on the kind and length, and prepare() on the strategy.
        VEKS_TRY(check_flag(ctx.flag));
        ctx.len = len;
        // By the caller's length, not the planned one: 10 real values are divided by 10 though
        // their transform has 5 points.
        ctx.set_norm_factor(len);
        ctx.strategy = choose_strategy(ctx);
        return prepare(ctx);
    });
}

template <Direction d, class Data>
void run_dft(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, u8* work) {
    // The table starts at one point, so 3 points use entry 2. These kernels take the factor
    // themselves and need no pass afterwards.
    if (ctx.strategy == DftStrategy::small) return small_dfts<d, Data>[ctx.len - 1](src, dst, ctx.factor(d));
    if (ctx.strategy == DftStrategy::power_of_two) return run_fft<d>(*ctx.fftPow2, ctx.fftPow2->order, src, dst, work);
    run_strategy<d>(ctx, src, dst, view_as<Vek32fc>(work));
    veks_rbMpy1_32f(ctx.factor(d), dst, ctx.len);
}

template <Direction d>
void run_real_dft(const VekDftCtx_32f& ctx, const float* src, float* dst, u8* work) {
    if (ctx.strategy == DftStrategy::small) {
        // Four complex values are enough, since this strategy stops at 4 points; run_dft applies
        // the factor on the way.
        Vek32fc values[longest_small_dft];
        return as_complex_transform<d>(src, dst, ctx.len, values, [&] { run_dft<d>(ctx, values, values, work); });
    }
    if (ctx.strategy == DftStrategy::power_of_two) return run_real_fft<d>(*ctx.fftPow2, src, dst, work);
    if (is_odd_real(ctx)) {
        run_real_strategy<d>(ctx, src, dst, view_as<Vek32fc>(work));
    } else {
        run_in_pairs<d>(ctx, view_as<const Vek32fc>(src), view_as<Vek32fc>(dst), view_as<Vek32fc>(work));
    }
    // Perm packs the spectrum into as many floats as there are real values, so the count is the
    // same in both directions.
    veks_rbMpy1_32f(ctx.factor(d), dst, ctx.len);
}

// These templates are defined here but called from the 16-bit DFT too, which sees just their
// declarations.
VEKS_BOTH_LAYOUTS(run_dft);
VEKS_BOTH_DIRECTIONS(run_real_dft);

}  // namespace veks

VEKS_DFT_32F(VEKS_DEFINE)
VEKS_DFT_KERNELS(VEKS_DEFINE_RETURNING)
