// The DFT of an odd number of real values, which cannot be taken in pairs. A prime length is one real butterfly. In a
// mixed-radix plan every intermediate result is itself the Perm spectrum of a real sequence, so each stage needs only
// half the butterflies of a complex one.
#include "modem/veks/transform/stage_butterfly.h"

namespace veks {
namespace {

constexpr Vek32fc third_roots[] = {{1, 0}, {cos_120, -sin_120}, {cos_120, sin_120}};
constexpr Vek32fc fifth_roots[] = {
    {1, 0}, {cos_72, -sin_72}, {cos_144, -sin_144}, {cos_144, sin_144}, {cos_72, sin_72}};

// Between n samples and the n floats of their Perm spectrum: input(i) and output(i) are references to those of the
// one and of the other. Every input is read first. `scratch` has room for n / 2 values, and `lanes` running sums share
// the terms.
template <Direction d, class Real, int lanes = 1>
[[gnu::always_inline]] inline void real_butterfly(int n, const Vek32fc* roots, Vek32fc* scratch, const auto& input,
                                                  const auto& output) {
    constexpr bool forward = d == Direction::forward;
    const int pairs = n / 2;
    const Real first = input(0);
    Real total = first;
    for (int t = 1; t <= pairs; ++t) {
        const Real a = input(forward ? t : 2 * t - 1), b = input(forward ? n - t : 2 * t);
        const Complex<Real> terms = forward ? Complex<Real>{a + b, a - b} : Complex<Real>{2 * a, 2 * b};
        scratch[t - 1] = parts_as<float>(terms);
        total += terms.re;
    }
    output(0) = static_cast<float>(total);
    for (int q = 1; q <= pairs; ++q) {
        Complex<Real> sums[lanes] = {{first, 0}};  // of the cosine terms, and of the sine terms
        int t = 0, root = 0;
        const auto add_pair = [&](int lane) {
            root += root + q < n ? q : q - n;
            sums[lane].re += Real{roots[root].re} * scratch[t].re;
            sums[lane].im += Real{roots[root].im} * scratch[t].im;
            ++t;
        };
        if constexpr (lanes == 2) {
            while (t + 1 < pairs) add_pair(0), add_pair(1);
            sums[0] = sums[0] + sums[1];
        }
        while (t < pairs) add_pair(0);
        const auto [cosines, sines] = sums[0];
        output(forward ? 2 * q - 1 : q) = static_cast<float>(forward ? cosines : cosines + sines);
        output(forward ? 2 * q : n - q) = static_cast<float>(forward ? sines : cosines - sines);
    }
}

// Going forward, the parts of a stage (or the samples) are read and their whole (or the spectra) written; going back,
// the other way.
template <Direction d>
using Parts = std::conditional_t<d == Direction::forward, const float*, float*>;
template <Direction d>
using Whole = std::conditional_t<d == Direction::forward, float*, const float*>;

// Between real values `spacing` apart, and bins 0, bin_step, 2 bin_step ... of a spectrum.
template <Direction d, class Real, int radix>
[[gnu::always_inline]] inline void real_column(int factor, const Vek32fc* table, Vek32fc* scratch, Parts<d> values,
                                               int spacing, Whole<d> spectrum, int bin_step) {
    const auto value = [=](int i) -> auto& { return values[i * spacing]; };
    const auto bin_part = [=](int i) -> auto& { return spectrum[(i + 1) / 2 * 2 * bin_step - i % 2]; };
    Vek32fc few[longest_closed_form / 2];
    const int n = radix == any_odd_prime ? factor : radix;
    const Vek32fc* const roots = radix == 3 ? third_roots : radix == 5 ? fifth_roots : table;
    if constexpr (d == Direction::forward) {
        real_butterfly<d, Real>(n, roots, radix == any_odd_prime ? scratch : few, value, bin_part);
    } else {
        real_butterfly<d, Real>(n, roots, radix == any_odd_prime ? scratch : few, bin_part, value);
    }
}

// Between bin t of each part and bins t, t + rest ... of the whole, whose upper half is stored as its mirror image.
template <Direction d, class Real, int radix>
[[gnu::always_inline]] inline void complex_column(int factor, int rest, const Vek32fc* table, const Vek32fc* row,
                                                  Vek32fc* scratch, Parts<d> parts, Whole<d> whole, int t) {
    const int n = radix == any_odd_prime ? factor : radix;
    const auto in_part = [=](int k) { return parts + k * rest + 2 * t - 1; };
    const auto in_whole = [=](int k) { return whole + 2 * (k < n - k ? k * rest + t : (n - k) * rest - t) - 1; };
    const auto mirrored = [=](int k, Complex<Real> z) { return k < n - k ? z : conjugate(z); };
    const auto read = [](const float* at) { return Complex<Real>{at[0], at[1]}; };
    const auto write = [](float* at, Complex<Real> z) { store(view_as<Vek32fc>(at), parts_as<float>(z)); };
    if constexpr (d == Direction::forward) {
        stage_butterfly<d, Real, radix>(
            factor, table, scratch, [=](int k) { return twiddled_leg<d>(row, k, read(in_part(k))); },
            [=](int k, Complex<Real> z) { write(in_whole(k), mirrored(k, z)); });
    } else {
        stage_butterfly<d, Real, radix>(
            factor, table, scratch, [=](int k) { return mirrored(k, read(in_whole(k))); },
            [=](int k, Complex<Real> z) { write(in_part(k), twiddled_leg<d>(row, k, z)); });
    }
}

// The first stage: for each of the offsets and each k below `count`, the samples[offset + k step + t step count]
// and the Perm spectrum of `factor` floats, one after another.
template <Direction d, class Real, int radix>
void real_prime_stage(Parts<d> samples, int step, Whole<d> spectra, int factor, int count, int offset_count,
                      const i32* offsets, const Vek32fc* roots, Vek32fc* scratch) {
    for (int i = 0; i < offset_count; ++i) {
        for (int k = 0; k < count; ++k, spectra += factor) {
            real_column<d, Real, radix>(factor, roots, scratch, samples + offsets[i] + k * step, step * count, spectra,
                                        1);
        }
    }
}

// A later stage over `blocks` blocks: `factor` Perm spectra of `rest` floats each, and the Perm spectrum of them all.
template <Direction d, class Real, int radix>
void real_factor_stage(Parts<d> parts, Whole<d> whole, int factor, int rest, int blocks, const Vek32fc* roots,
                       const Vek32fc* twiddles, Vek32fc* scratch) {
    const int len = factor * rest;
    for (int block = 0; block < blocks; ++block, parts += len, whole += len) {
        real_column<d, Real, radix>(factor, roots, scratch, parts, rest, whole, rest);
        for (int t = 1; t <= rest / 2; ++t) {
            complex_column<d, Real, radix>(factor, rest, roots, twiddle_row(twiddles, factor, t), scratch, parts, whole,
                                           t);
        }
    }
}

// Each step is described going forward, between its `parts` and their `whole`; the inverse runs it the other way.
// Stages cannot work in place, so they alternate between the two halves of the work array. Only the outermost writes
// the destination, which may therefore be the source.
template <Direction d, class Real>
class RealMixedRadix {
    static constexpr bool forward = d == Direction::forward;
    using Parts = veks::Parts<d>;
    using Whole = veks::Whole<d>;

public:
    RealMixedRadix(const VekDftCtx_32f& ctx, Vek32fc* work)
        : ctx_(ctx), halves_(view_as<float>(work)), scratch_(work + ctx.len) {}

    // The transform of one stage's sub-length, whose intermediate results lie at `offset` in the two halves.
    void transform(int stage, Parts samples, Whole spectrum, int offset) const {
        const VekDftFactor& record = ctx_.factors[stage];
        if (!forward) join(record, results(stage + 1, offset), spectrum);
        if (stage == ctx_.lastStage || record.sub_length() <= longest_cached_dft) {
            inner_stages(stage + 1, samples, offset);
        } else {
            for (int part = 0, at = offset; part < record.factor; ++part, at += record.rest) {
                transform(stage + 1, samples + part * record.stride, results(stage + 1, at), at);
            }
        }
        if (forward) join(record, results(stage + 1, offset), spectrum);
    }

private:
    float* results(int stage, int offset) const { return halves_ + stage % 2 * ctx_.len + offset; }

    // Breadth first.
    void inner_stages(int stage, Parts samples, int offset) const {
        if (stage > ctx_.lastStage) return first_pass(samples, results(stage, offset));
        if (forward) inner_stages(stage + 1, samples, offset);
        join(ctx_.factors[stage], results(stage + 1, offset), results(stage, offset));
        if (!forward) inner_stages(stage + 1, samples, offset);
    }

    void first_pass(Parts samples, Whole spectra) const {
        const VekDftFactor &innermost = ctx_.factors[ctx_.lastStage], &last = ctx_.factors[ctx_.lastStage + 1];
        with_odd_radix(last.factor, [&]<int radix>() {
            real_prime_stage<d, Real, radix>(samples, innermost.stride, spectra, last.factor, innermost.factor,
                                             innermost.blocks, ctx_.digitRev.get(), last.dirTable, scratch_);
        });
    }

    void join(const VekDftFactor& record, Parts parts, Whole whole) const {
        with_odd_radix(record.factor, [&]<int radix>() {
            real_factor_stage<d, Real, radix>(parts, whole, record.factor, record.rest, record.blocks, record.dirTable,
                                              record.twiddles.get(), scratch_);
        });
    }

    const VekDftCtx_32f& ctx_;
    float* halves_;
    Vek32fc* scratch_;
};

}  // namespace

template <Direction d>
void veks_rDft_Dir_32f(Variant v, const float* src, float* dst, int len, const Vek32fc* roots, Vek32fc* work) {
    in_precision_of(v, [=]<class Real>() {
        real_butterfly<d, Real, direct_running_sums<Real>>(
            len, roots, work, [=](int i) { return src[i]; }, [=](int i) -> float& { return dst[i]; });
    });
}

template <Direction d>
void veks_rDft_PrimeFact_32f(const VekDftCtx_32f& ctx, const float* src, float* dst, Vek32fc* work) {
    in_precision_of(ctx.variant, [&]<class Real>() {
        const RealMixedRadix<d, Real> plan(ctx, work);
        if constexpr (d == Direction::forward) {
            plan.transform(0, src, dst, 0);
        } else {
            plan.transform(0, dst, src, 0);
        }
    });
}

VEKS_BOTH_DIRECTIONS(veks_rDft_Dir_32f);
VEKS_BOTH_DIRECTIONS(veks_rDft_PrimeFact_32f);

template <Direction d, int radix>
void veks_rDft_PrimeStage(Variant v, Parts<d> samples, int step, Whole<d> spectra, int factor, int count,
                          int offset_count, const i32* offsets, const Vek32fc* roots, Vek32fc* scratch) {
    in_precision_of(v, [&]<class Real>() {
        real_prime_stage<d, Real, radix>(samples, step, spectra, factor, count, offset_count, offsets, roots, scratch);
    });
}

template <Direction d, int radix>
void veks_rDft_FactorStage(Variant v, Parts<d> parts, Whole<d> whole, int factor, int rest, int blocks,
                           const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch) {
    in_precision_of(v, [&]<class Real>() {
        real_factor_stage<d, Real, radix>(parts, whole, factor, rest, blocks, roots, twiddles, scratch);
    });
}

}  // namespace veks

VEKS_REAL_DFT_STAGE_KERNELS(VEKS_DEFINE_RETURNING)
