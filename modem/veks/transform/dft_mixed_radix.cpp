// Runs a mixed-radix plan, decimating in time. The first pass reads the source in digit-reversed order and transforms
// by the last factor; each stage then twiddles and joins, in place. A transform that fits the cache runs stage by stage
// over all its blocks; a longer one finishes each of its parts first.
#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/dft_32f.h"

namespace veks {
namespace {

constexpr int any_odd_prime = 0;

// Runs body<radix>(), chosen once for a whole pass.
void with_radix(int factor, const auto& body) {
    switch (factor) {
    case 2: return body.template operator()<2>();
    case 3: return body.template operator()<3>();
    case 4: return body.template operator()<4>();
    case 5: return body.template operator()<5>();
    default: return body.template operator()<any_odd_prime>();
    }
}

template <Direction d, class Real>
class MixedRadix {
public:
    MixedRadix(const VekDftCtx_32f& ctx, Vek32fc* scratch) : ctx_(ctx), scratch_(scratch) {}

    // The transform of one stage's sub-length, built up in `staging`; the stage itself writes to `dst`.
    void transform(int stage, const Vek32fc* src, Vek32fc* staging, Vek32fc* dst) const {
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
    [[gnu::always_inline]] void column(const VekDftFactor& record, const Vek32fc* src, int src_stride, Vek32fc* dst,
                                       int dst_stride, const Vek32fc* twiddles) const {
        const auto input = [=](int k) {
            const Complex<Real> x = parts_as<Real>(src[k * src_stride]);
            return twiddles && k > 0 ? twiddled<d>(parts_as<Real>(twiddles[k - 1]), x) : x;
        };
        const auto output = [=](int k, Complex<Real> bin) { dst[k * dst_stride] = parts_as<float>(bin); };
        if constexpr (radix == any_odd_prime) {
            odd_butterfly<d, Real>(record.factor, record.dirTable, scratch_, input, output);
        } else {
            Complex<Real> y[radix];
#pragma GCC unroll 5
            for (int k = 0; k < radix; ++k) y[k] = input(k);
            butterfly<d>(y);
#pragma GCC unroll 5
            for (int k = 0; k < radix; ++k) output(k, y[k]);
        }
    }

    void first_pass(const Vek32fc* src, Vek32fc* dst) const {
        const VekDftFactor &innermost = ctx_.factors[ctx_.lastStage], &last = ctx_.factors[ctx_.lastStage + 1];
        const int spacing = innermost.stride * innermost.factor;
        with_radix(last.factor, [&]<int radix>() {
            for (int block = 0; block < innermost.blocks; ++block) {
                for (int k = 0; k < innermost.factor; ++k, dst += last.factor) {
                    column<radix>(last, src + ctx_.digitRev[block] + k * innermost.stride, spacing, dst, 1, nullptr);
                }
            }
        });
    }

    void join(const VekDftFactor& record, const Vek32fc* src, Vek32fc* dst) const {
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

template <Direction d>
void veks_cDft_PrimeFact_32fc(const VekDftCtx_32f& ctx, const Vek32fc* src, Vek32fc* dst, Vek32fc* work) {
    Vek32fc* const scratch = work + ctx.factors[0].sub_length();
    in_precision_of(ctx.variant, [&]<class Real>() {
        MixedRadix<d, Real>(ctx, scratch).transform(0, src, src == dst ? work : dst, dst);
    });
}

VEKS_BOTH_DIRECTIONS(veks_cDft_PrimeFact_32fc);

}  // namespace veks
