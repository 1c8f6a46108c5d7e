// Bluestein's DFT. Since nk = (n^2 + k^2 - (k - n)^2) / 2, the DFT is a chirp times the convolution of the chirped
// signal with the conjugate chirp; and a convolution can be padded to a power of two, and done by FFT.
#include <algorithm>

#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/dft_32f.h"

namespace veks {
namespace {

void veks_cbMpy3_32fc(Variant v, const Vek32fc* a, auto b, auto dst, int count) {
    in_precision_of(v, [=]<class Real>() {
        for (int i = 0; i < count; ++i) dst[i] = parts_as<float>(parts_as<Real>(a[i]) * parts_as<Real>(b[i]));
    });
}

}  // namespace

Status veks_initDftConv_32f(VekDftCtx_32f& ctx, int len) {
    const int order = std::bit_width(2 * static_cast<u64>(len) - 2);
    const i64 padded = i64{1} << order;
    ctx.convFilter = allocate<Vek32fc>(padded);
    VEKS_TRY(check_allocated(ctx.convFilter));
    const TabDftBase_32f base(2 * len);
    VEKS_TRY(check_allocated(base));
    ctx.chirp = tabulate(len, [&](i64 k) { return base.root(k * k % (2 * len), 2 * len); });
    VEKS_TRY(check_allocated(ctx.chirp));
    VEKS_TRY(create_context(ctx.fftConv,
                            {ContextKind::fft_32fc, ctx.variant, VekFftNormFlag::none, VekAlgHint::none, 0}, order));

    Vek32fc* const filter = ctx.convFilter.get();
    std::fill_n(filter, padded, Vek32fc{});
    for (int k = 0; k < len; ++k) filter[k] = filter[(padded - k) % padded] = conjugate(ctx.chirp[k]);
    VEKS_TRY(with_work_buffer(*ctx.fftConv, nullptr, [&](u8* work) {
        run_fft<Direction::forward>(*ctx.fftConv, order, filter, filter, work);
    }));
    veks_rbMpy1_32f(1 / static_cast<float>(padded), filter, padded);
    return report_size(ctx.fftConv->bufSize + padded * int{sizeof(Vek32fc)} + buffer_alignment, &ctx.bufSize);
}

namespace {

// The chirped signal at the start of `work`, padded with zeros, is convolved with the filter in place.
void convolve(const VekDftCtx_32f& ctx, int len, Vek32fc* work) {
    const VekFftCtx_32f& fft = *ctx.fftConv;
    const int padded = 1 << fft.order;
    u8* const fft_work = view_as<u8>(work + padded);
    zero(work + len, padded - len);
    run_fft<Direction::forward>(fft, fft.order, work, work, fft_work);
    veks_cbMpy3_32fc(ctx.variant, ctx.convFilter.get(), work, work, padded);
    run_fft<Direction::inverse>(fft, fft.order, work, work, fft_work);
}

}  // namespace

// The inverse transform is the forward one, read backwards.
template <Direction d, class Data>
void veks_cDft_Conv_32fc(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, int len, Vek32fc* work) {
    veks_cbMpy3_32fc(ctx.variant, ctx.chirp.get(), src, work, len);
    convolve(ctx, len, work);
    veks_cbMpy3_32fc(ctx.variant, ctx.chirp.get(), work, dst, len);
    for (int k = 1; d == Direction::inverse && k < len - k; ++k) {
        const Vek32fc low = dst[k], high = dst[len - k];
        dst[k] = high;
        dst[len - k] = low;
    }
}

// Real samples are chirped as they stand. Going back, the spectrum is conjugated as it is unfolded, so that the forward
// transform serves and the real parts of its result are the samples.
template <Direction d>
void veks_rDft_Conv_32f(const VekDftCtx_32f& ctx, const float* src, float* dst, Vek32fc* work) {
    const int len = ctx.len, pairs = len / 2;
    const Vek32fc* const chirp = ctx.chirp.get();
    in_precision_of(ctx.variant, [&]<class Real>() {
        const auto chirped = [&](int n, Vek32fc z) {
            return parts_as<float>(parts_as<Real>(chirp[n]) * parts_as<Real>(z));
        };
        if constexpr (d == Direction::forward) {
            for (int n = 0; n < len; ++n) work[n] = parts_as<float>(Real{src[n]} * parts_as<Real>(chirp[n]));
        } else {
            work[0] = chirped(0, {src[0], 0});
            for (int k = 1; k <= pairs; ++k) {
                const Vek32fc bin = {src[2 * k - 1], src[2 * k]};
                work[k] = chirped(k, conjugate(bin));
                work[len - k] = chirped(len - k, bin);
            }
        }
        convolve(ctx, len, work);
        if constexpr (d == Direction::forward) {
            dst[0] = chirped(0, work[0]).re;
            for (int k = 1; k <= pairs; ++k) store(view_as<Vek32fc>(dst + 2 * k - 1), chirped(k, work[k]));
        } else {
            for (int n = 0; n < len; ++n) {
                const Complex<Real> z = parts_as<Real>(work[n]), c = parts_as<Real>(chirp[n]);
                dst[n] = static_cast<float>(z.re * c.re - z.im * c.im);
            }
        }
    });
}

VEKS_BOTH_LAYOUTS(veks_cDft_Conv_32fc);
VEKS_BOTH_DIRECTIONS(veks_rDft_Conv_32f);

}  // namespace veks
