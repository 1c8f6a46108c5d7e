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
    // `twiddles` is null where they are all 1.
    template <int radix>
    [[gnu::always_inline]] void column(const VekDftFactor& record, auto src, int src_stride, auto dst, int dst_stride,
                                       const Vek32fc* twiddles) const {
        stage_butterfly<d, Real, radix>(
            record, scratch_, [=](int k) { return twiddled_leg<d>(twiddles, k, parts_as<Real>(src[k * src_stride])); },
            [=](int k, Complex<Real> bin) { dst[k * dst_stride] = parts_as<float>(bin); });
    }

    void first_pass(auto src, Vek32fc* dst) const {
        const VekDftFactor &innermost = ctx_.factors[ctx_.lastStage], &last = ctx_.factors[ctx_.lastStage + 1];
        const int spacing = innermost.stride * innermost.factor;
        with_odd_radix(last.factor, [&]<int radix>() {
            for (int block = 0; block < innermost.blocks; ++block) {
                for (int k = 0; k < innermost.factor; ++k, dst += last.factor) {
                    column<radix>(last, src + ctx_.digitRev[block] + k * innermost.stride, spacing, dst, 1, nullptr);
                }
            }
        });
    }

    void join(const VekDftFactor& record, const Vek32fc* src, auto dst) const {
        with_radix(record.factor, [&]<int radix>() {
            for (int block = 0; block < record.blocks;
                 ++block, src += record.sub_length(), dst += record.sub_length()) {
                for (int j = 0; j < record.rest; ++j) {
                    column<radix>(record, src + j, record.rest, dst + j, record.rest, j == 0 ? nullptr : record.row(j));
                }
            }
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
