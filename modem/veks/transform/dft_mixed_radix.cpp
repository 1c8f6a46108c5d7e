// Runs a mixed-radix plan, decimating in time. The first pass reads the source in digit-reversed order and transforms
// by the last factor; each stage then twiddles and joins, in place. A transform that fits the cache runs stage by stage
// over all its blocks; a longer one finishes each of its parts first.
#include "modem/veks/transform/stage_butterfly.h"

namespace veks {
namespace {

template <Direction d, class Real>
class MixedRadix {
public:
    MixedRadix(const VekDftCtx_32f& ctx, Vek32fc* scratch) : ctx_(ctx), scratch_(scratch) {}

    // The transform of one stage's sub-length, built up in `staging`; the stage itself writes to `dst`.
    void transform(int stage, auto src, Vek32fc* staging, auto dst) const {
        const VekDftFactor& record = ctx_.factors[stage];
        if (stage == ctx_.lastStage || record.sub_length() <= longest_cached_dft) {
            first_pass(src, staging);
            for (int inner = ctx_.lastStage; inner > stage; --inner) join(ctx_.factors[inner], staging, staging);
        } else {
            for (int part = 0; part < record.factor; ++part) {
                Vek32fc* const output = staging + part * record.rest;
                transform(stage + 1, src + part * record.stride, output, output);
            }
        }
        join(record, staging, dst);
    }

private:
    void first_pass(auto src, Vek32fc* dst) const {
        const VekDftFactor &innermost = ctx_.factors[ctx_.lastStage], &last = ctx_.factors[ctx_.lastStage + 1];
        with_odd_radix(last.factor, [&]<int radix>() {
            prime_stage<d, Real, radix>(src, innermost.stride, dst, last.factor, innermost.factor, innermost.blocks,
                                        ctx_.digitRev.get(), last.dirTable, scratch_);
        });
    }

    void join(const VekDftFactor& record, const Vek32fc* src, auto dst) const {
        with_radix(record.factor, [&]<int radix>() {
            factor_stage<d, Real, radix>(src, dst, record.factor, record.rest, record.blocks, record.dirTable,
                                         record.twiddles.get(), scratch_);
        });
    }

    const VekDftCtx_32f& ctx_;
    Vek32fc* scratch_;
};

}  // namespace

template <Direction d, class Data>
void veks_cDft_PrimeFact_32fc(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, Vek32fc* work) {
    Vek32fc* const scratch = work + ctx.factors[0].sub_length();
    if constexpr (!is_split<Data>) work = src == dst ? work : dst;
    in_precision_of(ctx.variant, [&]<class Real>() { MixedRadix<d, Real>(ctx, scratch).transform(0, src, work, dst); });
}

VEKS_BOTH_LAYOUTS(veks_cDft_PrimeFact_32fc);

}  // namespace veks

VEKS_DFT_STAGE_KERNELS(VEKS_DEFINE_RETURNING)
