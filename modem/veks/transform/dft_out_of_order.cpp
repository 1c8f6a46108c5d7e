// Runs a mixed-radix plan with no reordering, for callers who only multiply spectra and go back. The forward transform
// starts with the last factor, down columns across the whole signal; each stage then works in place on shorter blocks,
// with one row of twiddles for a whole block. Place e0 + f0 (e1 + f1 (e2 + ...)) is left with the bin whose digits are
// the same, in the opposite order. The inverse transform undoes the stages one by one.
#include "modem/veks/transform/stage_butterfly.h"

namespace veks {
namespace {

template <Direction d, class Real>
class OutOfOrder {
public:
    OutOfOrder(const VekDftCtx_32f& ctx, Vek32fc* dst, Vek32fc* scratch) : ctx_(ctx), dst_(dst), scratch_(scratch) {}

    void transform(const Vek32fc* src) const {
        const VekDftFactor& last = ctx_.factors[ctx_.lastStage + 1];
        const auto prime_stage = [&](const Vek32fc* from) {
            with_odd_radix(last.factor,
                           [&]<int radix>() { columns<radix>(last, from, dst_, ctx_.len / last.factor, nullptr); });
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
            for (int block = outer_block * record.blocks; block < (outer_block + 1) * record.blocks; ++block) {
                const int start = block * record.factor * record.stride;
                columns<radix>(record, src + start, dst_ + start, record.stride, record.row(block));
            }
        });
    }

    template <int radix>
    void columns(const VekDftFactor& record, const Vek32fc* src, Vek32fc* dst, int count, const Vek32fc* row) const {
        const Vek32fc* const before = d == Direction::forward ? row : nullptr;
        const Vek32fc* const after = d == Direction::inverse ? row : nullptr;
        for (int c = 0; c < count; ++c) {
            stage_butterfly<d, Real, radix>(
                record, scratch_, [=](int k) { return twiddled_leg<d>(before, k, parts_as<Real>(src[c + k * count])); },
                [=](int k, Complex<Real> y) { dst[c + k * count] = parts_as<float>(twiddled_leg<d>(after, k, y)); });
        }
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

}  // namespace veks
