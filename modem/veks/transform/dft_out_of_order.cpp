// Runs a mixed-radix plan with no reordering, for callers who only multiply spectra and go back. The forward transform
// starts with the last factor, down columns across the whole signal; each stage then works in place on shorter blocks,
// with one row of twiddles for a whole block. Place e0 + f0 (e1 + f1 (e2 + ...)) is left with the bin whose digits are
// the same, in the opposite order. The inverse transform undoes the stages one by one.
#include "modem/veks/transform/stage_butterfly.h"

namespace veks {
namespace {

// `count` columns of one block, whose legs lie `count` apart. Going forward the legs are twiddled by `row` first; going
// back the outputs are, after. `row` is null where the twiddles are all 1.
template <Direction d, class Real, int radix>
void out_of_order_columns(const Vek32fc* src, Vek32fc* dst, int factor, int count, const Vek32fc* roots,
                          const Vek32fc* row, Vek32fc* scratch) {
    const Vek32fc* const before = d == Direction::forward ? row : nullptr;
    const Vek32fc* const after = d == Direction::inverse ? row : nullptr;
    for (int c = 0; c < count; ++c) {
        stage_butterfly<d, Real, radix>(
            factor, roots, scratch,
            [=](int k) { return twiddled_leg<d>(before, k, parts_as<Real>(src[c + k * count])); },
            [=](int k, Complex<Real> y) { dst[c + k * count] = parts_as<float>(twiddled_leg<d>(after, k, y)); });
    }
}

// The blocks first .. first + blocks - 1 of a stage, each with its own row of twiddles.
template <Direction d, class Real, int radix>
void out_of_order_stage(const Vek32fc* src, Vek32fc* dst, int factor, int stride, int first, int blocks,
                        const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch) {
    for (int block = first; block < first + blocks; ++block) {
        const int start = block * factor * stride;
        out_of_order_columns<d, Real, radix>(src + start, dst + start, factor, stride, roots,
                                             twiddle_row(twiddles, factor, block), scratch);
    }
}

template <Direction d, class Real>
class OutOfOrder {
public:
    OutOfOrder(const VekDftCtx_32f& ctx, Vek32fc* dst, Vek32fc* scratch) : ctx_(ctx), dst_(dst), scratch_(scratch) {}

    void transform(const Vek32fc* src) const {
        const VekDftFactor& last = ctx_.factors[ctx_.lastStage + 1];
        const auto prime_stage = [&](const Vek32fc* from) {
            with_odd_radix(last.factor, [&]<int radix>() {
                out_of_order_columns<d, Real, radix>(from, dst_, last.factor, ctx_.len / last.factor, last.dirTable,
                                                     nullptr, scratch_);
            });
        };
        if (d == Direction::forward) prime_stage(src);
        for (int block = 0; block < last.factor; ++block) {
            d == Direction::forward ? descend(ctx_.lastStage, block) : ascend(ctx_.lastStage, block, src);
        }
        if (d == Direction::inverse) prime_stage(dst_);
    }

private:
    // A block too long for the cache finishes each of its parts in turn; a shorter one goes stage by stage.
    bool is_deep(int level) const {
        return level >= 2 && ctx_.factors[level].stride * ctx_.factors[level].factor > longest_cached_dft;
    }

    void descend(int level, int block) const {
        const int parts = is_deep(level) ? ctx_.factors[level].factor : 0;
        for (int stage = level; stage >= (parts ? level : 0); --stage) run_stage(stage, block, dst_);
        for (int part = 0; part < parts; ++part) descend(level - 1, block * parts + part);
    }

    void ascend(int level, int block, const Vek32fc* src) const {
        const int parts = is_deep(level) ? ctx_.factors[level].factor : 0;
        for (int part = 0; part < parts; ++part) ascend(level - 1, block * parts + part, src);
        for (int stage = parts ? level : 0; stage <= level; ++stage) run_stage(stage, block, stage == 0 ? src : dst_);
    }

    // Over those blocks of the stage that lie in one block of the recursion.
    void run_stage(int stage, int outer_block, const Vek32fc* src) const {
        const VekDftFactor& record = ctx_.factors[stage];
        with_radix(record.factor, [&]<int radix>() {
            out_of_order_stage<d, Real, radix>(src, dst_, record.factor, record.stride, outer_block * record.blocks,
                                               record.blocks, record.dirTable, record.twiddles.get(), scratch_);
        });
    }

    const VekDftCtx_32f& ctx_;
    Vek32fc* dst_;
    Vek32fc* scratch_;
};

}  // namespace

template <Direction d>
void veks_cDft_OutOrd_32fc(const VekDftCtx_32f& ctx, const Vek32fc* src, Vek32fc* dst, Vek32fc* scratch) {
    in_precision_of(ctx.variant, [&]<class Real>() { OutOfOrder<d, Real>(ctx, dst, scratch).transform(src); });
}

VEKS_BOTH_DIRECTIONS(veks_cDft_OutOrd_32fc);

template <Direction d, int radix>
void veks_cDftOutOrd_Columns(Variant v, const Vek32fc* src, Vek32fc* dst, int factor, int count, const Vek32fc* roots,
                             Vek32fc* scratch) {
    in_precision_of(v, [&]<class Real>() {
        out_of_order_columns<d, Real, radix>(src, dst, factor, count, roots, nullptr, scratch);
    });
}

template <Direction d, int radix>
void veks_cDftOutOrd_Stage(Variant v, const Vek32fc* src, Vek32fc* dst, int factor, int stride, int first, int blocks,
                           const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch) {
    in_precision_of(v, [&]<class Real>() {
        out_of_order_stage<d, Real, radix>(src, dst, factor, stride, first, blocks, roots, twiddles, scratch);
    });
}

}  // namespace veks

VEKS_OUT_OF_ORDER_KERNELS(VEKS_DEFINE_RETURNING)
