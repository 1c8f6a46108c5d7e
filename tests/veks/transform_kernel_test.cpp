// Every variant's transform kernels under their own names. The plans' stages are run by hand, kernel by kernel, and
// must give the transform itself bit for bit, and the defining sum to single precision.
#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/fixed_point_fft.h"
#include "modem/veks/transform/radix4.h"
#include "modem/veks/transform/stage_butterfly.h"
#include "modem/veks/transform/twiddles.h"
#include "tests/veks/transform_check.h"

namespace test {
namespace {

using enum VekFftNormFlag;
using TransformKernels = VariantTest;
IN_EVERY_VARIANT(TransformKernels);

// Bounds the noise fed to the transforms and enters the tolerance as well, so the two stay in
// step: louder input leaves larger rounding errors, and float_tolerance widens with the peak it is
// given.
constexpr int peak = 1000;
constexpr VekAlgHint no_hint = VekAlgHint::none;

using Vectors = std::vector<Vek32fc>;
using Floats = std::vector<float>;

// The split layout as two arrays of equal length. It converts from and to the interleaved layout,
// so that one noise signal feeds both kinds of kernel and their results can be compared value by
// value.
struct SplitVector {
    Floats re, im;

    explicit SplitVector(int len) : re(len), im(len) {}
    explicit SplitVector(const Vectors& z) {
        for (const Vek32fc x : z) re.push_back(x.re), im.push_back(x.im);
    }
    // Sizes the result by `re` alone, so `im` must be at least as long; both constructors see to
    // that. Joining changes no value, so an exact comparison of the joined vector is still one of
    // the kernel's own output.
    Vectors joined() const {
        Vectors z(re.size());
        for (size_t i = 0; i < z.size(); ++i) z[i] = {re[i], im[i]};
        return z;
    }
};

// One direction's stage kernels of a variant, for each radix.
struct StageKernels {
    using Prime = int (*)(const Vek32fc*, int step, Vek32fc*, int count, int offset_count, const i32* offsets);
    using AnyPrime = int (*)(const Vek32fc*, int step, Vek32fc*, int p, int count, const Vek32fc* roots, Vek32fc*);
    using SplitPrime = void (*)(const float*, const float*, int step, Vek32fc*, int count, int blocks, const i32*);
    using SplitAnyPrime = void (*)(const float*, const float*, int step, Vek32fc*, int p, int count, const Vek32fc*,
                                   Vek32fc*);
    using Factor = void (*)(const Vek32fc*, Vek32fc*, int rest, int blocks, const Vek32fc* twiddles);
    using AnyFactor = void (*)(const Vek32fc*, Vek32fc*, int n, int rest, const Vek32fc* roots, const Vek32fc*,
                               Vek32fc*);
    using SplitFactor = void (*)(const Vek32fc*, float*, float*, int rest, const Vek32fc* twiddles);
    using SplitAnyFactor = void (*)(const Vek32fc*, float*, float*, int n, int rest, const Vek32fc* roots,
                                    const Vek32fc*, Vek32fc*);
    using Whole = void (*)(const VekDftCtx_32f*, const Vek32fc*, Vek32fc*, Vek32fc* work);
    using SplitWhole = void (*)(const VekDftCtx_32f*, const float*, const float*, float*, float*, Vek32fc* work);

    // STAGE_KERNELS fills these fields by position, so their order here must match the macro's
    // list. Neighbours such as prime3 and prime5, or factor2 to factor5, share a type, and
    // swapping two of them would still compile and call the wrong radix.
    Prime prime3, prime5;
    // Serves the primes above 5. Unlike prime3 and prime5 it takes the prime itself, a table of
    // roots and a scratch buffer, and it handles one block per call, so the caller adds the
    // block's offset.
    AnyPrime prime;
    SplitPrime split_prime3, split_prime5;
    SplitAnyPrime split_prime;
    Factor factor2, factor3, factor4, factor5;
    AnyFactor factor;
    SplitFactor split_factor2, split_factor3, split_factor4, split_factor5;
    SplitAnyFactor split_factor;
    // The same plan in a single call: the kernel reads the stages from the context and gets its
    // work space from the caller, which makes it a third result to hold against the public
    // transform and the run by hand.
    Whole whole;
    SplitWhole split_whole;
};

// clang-format off
#define STAGE_KERNELS(Way)                                                                                   \
    StageKernels {                                                                                           \
        OF(v, veks_cDft##Way##_Prime3_32fc), OF(v, veks_cDft##Way##_Prime5_32fc),                            \
        OF(v, veks_cDft##Way##_Prime_32fc), OF(v, veks_crDft##Way##_Prime3_32f),                             \
        OF(v, veks_crDft##Way##_Prime5_32f), OF(v, veks_crDft##Way##_Prime_32f),                             \
        OF(v, veks_cDft##Way##_Fact2_32fc), OF(v, veks_cDft##Way##_Fact3_32fc),                              \
        OF(v, veks_cDft##Way##_Fact4_32fc), OF(v, veks_cDft##Way##_Fact5_32fc), OF(v, veks_cDft##Way##_Fact_32fc), \
        OF(v, veks_crDft##Way##_Fact2_32f), OF(v, veks_crDft##Way##_Fact3_32f),                              \
        OF(v, veks_crDft##Way##_Fact4_32f), OF(v, veks_crDft##Way##_Fact5_32f), OF(v, veks_crDft##Way##_Fact_32f), \
        OF(v, veks_cDft##Way##_PrimeFact_32fc), OF(v, veks_crDft##Way##_PrimeFact_32f)                       \
    }
// clang-format on

StageKernels stage_kernels(Variant v, Sign sign) { return sign == forward ? STAGE_KERNELS(Fwd) : STAGE_KERNELS(Inv); }

// The plan of a context run kernel by kernel: the first stage into `staging`, then each later stage in place there,
// and the outermost from there to the destination. `src` is interleaved or a SplitVector, and so is `dst`.
class ByHand {
public:
    // Keeps references to the kernels and the context, so both must outlive the object; the tests
    // use it as a temporary within one statement. Both buffers get the full length, since a stage
    // rewrites the whole signal.
    ByHand(const StageKernels& kernels, const VekDftCtx_32f& ctx)
        : k_(kernels), ctx_(ctx), staging_(ctx.len), scratch_(ctx.len) {}

    // Works from the highest record down to record 0. With lastStage 2, the first stage uses
    // records 3 and 2 together, join then handles records 2 and 1 within `staging_`, and record 0
    // writes to `dst`. With lastStage 0 the loop does nothing, and the first stage's output goes
    // straight to the outermost stage.
    void run(const auto& src, auto& dst) {
        first_stage(src);
        for (int stage = ctx_.lastStage; stage > 0; --stage) join(ctx_.factors[stage]);
        const veks::VekDftFactor& outer = ctx_.factors[0];
        // The split outermost kernels take no block count, so they can only serve a stage of one
        // block. A failed ASSERT leaves just this function, which must return void for it; the
        // caller goes on and then finds `dst` different from the expected result.
        ASSERT_EQ(outer.blocks, 1);
        // The destination's type alone chooses the branch. Split and interleaved plans share every
        // stage between the first and the outermost, because `staging_` is interleaved in both;
        // only here do the results part into two arrays.
        if constexpr (std::is_same_v<std::decay_t<decltype(dst)>, SplitVector>) {
            float *const re = dst.re.data(), *const im = dst.im.data();
            const Vek32fc* const twiddles = outer.twiddles.get();
            switch (outer.factor) {
            case 2: return k_.split_factor2(staging_.data(), re, im, outer.rest, twiddles);
            case 3: return k_.split_factor3(staging_.data(), re, im, outer.rest, twiddles);
            case 4: return k_.split_factor4(staging_.data(), re, im, outer.rest, twiddles);
            case 5: return k_.split_factor5(staging_.data(), re, im, outer.rest, twiddles);
            default:
                return k_.split_factor(staging_.data(), re, im, outer.factor, outer.rest, outer.dirTable, twiddles,
                                       scratch_.data());
            }
        } else {
            join(outer, dst.data());
        }
    }

private:
    // Does the transforms of the last factor's length, `count` of them in each block, reading the
    // source with stride `step`. Each block fills count * last.factor cells of `staging_` in turn:
    // with a count of 3 and a last factor of 7, block 2 starts at cell 42.
    void first_stage(const auto& src) {
        // The record after lastStage holds the last factor and its roots, and the record at
        // lastStage says how many such transforms lie side by side. Both are needed, so `factors`
        // must have lastStage + 2 entries.
        const veks::VekDftFactor &innermost = ctx_.factors[ctx_.lastStage], &last = ctx_.factors[ctx_.lastStage + 1];
        // Entry i is where block i begins in the source. The reordering of the input happens here,
        // as it is read, so the later stages can combine neighbouring runs in place without moving
        // anything first.
        const i32* const offsets = ctx_.digitRev.get();
        const int step = innermost.stride, count = innermost.factor, blocks = innermost.blocks;
        if constexpr (std::is_same_v<std::decay_t<decltype(src)>, SplitVector>) {
            const float *const re = src.re.data(), *const im = src.im.data();
            // The kernels for 3 and 5 take the whole table of offsets and do all the blocks in one
            // call. The general kernel knows nothing of blocks, so the loop below shifts the
            // source and the destination for it.
            if (last.factor == 3) return k_.split_prime3(re, im, step, staging_.data(), count, blocks, offsets);
            if (last.factor == 5) return k_.split_prime5(re, im, step, staging_.data(), count, blocks, offsets);
            for (int i = 0; i < blocks; ++i) {
                k_.split_prime(re + offsets[i], im + offsets[i], step, staging_.data() + i * count * last.factor,
                               last.factor, count, last.dirTable, scratch_.data());
            }
        } else {
            const Vek32fc* const from = src.data();
            if (last.factor == 3) {
                // The interleaved kernels report how much they did: blocks for 3 and 5, columns
                // for the general one. Checking the number catches a kernel that stops early at
                // the stage where it happens, before the results are compared.
                EXPECT_EQ(k_.prime3(from, step, staging_.data(), count, blocks, offsets), blocks);
            } else if (last.factor == 5) {
                EXPECT_EQ(k_.prime5(from, step, staging_.data(), count, blocks, offsets), blocks);
            }
            // The test on last.factor keeps the loop from running after the branches for 3 and 5.
            // A last factor of 2 or 4 would match none of the three and leave `staging_`
            // unwritten, so this relies on plans that end in 3, 5 or a longer prime.
            for (int i = 0; i < blocks && last.factor > 5; ++i) {
                EXPECT_EQ(k_.prime(from + offsets[i], step, staging_.data() + i * count * last.factor, last.factor,
                                   count, last.dirTable, scratch_.data()),
                          count);
            }
        }
    }

    // A middle stage has the same buffer as source and destination, so the kernels it calls must
    // work in place. The outermost stage uses the other overload, with a separate destination.
    void join(const veks::VekDftFactor& record) { join(record, staging_.data()); }

    // Combines the shorter transforms of the stage before into longer ones. The kernels for 2 to 5
    // walk the blocks themselves, while the general kernel is called once for each block,
    // sub_length() cells apart, with the same roots and twiddles each time.
    void join(const veks::VekDftFactor& record, Vek32fc* dst) {
        const Vek32fc *const src = staging_.data(), *const twiddles = record.twiddles.get();
        switch (record.factor) {
        case 2: return k_.factor2(src, dst, record.rest, record.blocks, twiddles);
        case 3: return k_.factor3(src, dst, record.rest, record.blocks, twiddles);
        case 4: return k_.factor4(src, dst, record.rest, record.blocks, twiddles);
        case 5: return k_.factor5(src, dst, record.rest, record.blocks, twiddles);
        }
        for (int block = 0, len = record.sub_length(); block < record.blocks; ++block) {
            k_.factor(src + block * len, dst + block * len, record.factor, record.rest, record.dirTable, twiddles,
                      scratch_.data());
        }
    }

    const StageKernels& k_;
    const VekDftCtx_32f& ctx_;
    // `staging_` carries the signal from stage to stage and is interleaved whatever the layout
    // outside. `scratch_` is only lent to the general kernels for the length of a call, so nothing
    // in it has to survive from one to the next.
    Vectors staging_, scratch_;
};

using DftContext = std::unique_ptr<VekDftCtx_32f, Status (*)(VekDftCtx_32f*)>;

// Takes the init and release functions as a pair, which must come from the same variant and
// layout. Contexts made here carry the flag `none`, so neither direction scales and a round trip
// multiplies the signal by its length.
DftContext dft_context(Status (*init)(VekDftCtx_32f**, int, VekFftNormFlag, VekAlgHint),
                       Status (*release)(VekDftCtx_32f*), int len) {
    VekDftCtx_32f* ctx = nullptr;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. If init fails and
    // leaves the pointer null, the unique_ptr does not call `release` on it.
    EXPECT_EQ(init(&ctx, len, none, no_hint), Status::ok);
    return {ctx, release};
}

// Holds an unscaled result against the defining sum. The tests call it beside the bit-for-bit
// comparisons, which alone would pass if the kernels and the public transform were wrong in the
// same way.
void expect_the_transform(const Vectors& signal, const Vectors& result, Sign sign) {
    const int len = signal.size();
    EXPECT_LE(transform_error(numbers(signal), numbers(result), sign, none), float_tolerance(len, peak, sign, none));
}

// Plans of every radix in each place: 2 and 4 only outermost and next to it, 3 and 5 and longer primes first, last and
// in between, and first stages over one block and over many.
constexpr int mixed_radix_lengths[] = {6, 9, 12, 15, 20, 21, 25, 35, 49, 77, 144, 360, 840, 1155};

TEST_P(TransformKernels, MixedRadixStagesMakeUpTheTransform) {
    for (const int len : mixed_radix_lengths) {
        const DftContext ctx = dft_context(OF(v, veksDFTInitAlloc_C_32fc), OF(v, veksDFTFree_C_32fc), len);
        const DftContext split_ctx = dft_context(OF(v, veksDFTInitAlloc_C_32f), OF(v, veksDFTFree_C_32f), len);
        // ByHand reads the factor records and the digit reversal table, so the length has to be
        // planned by prime factors. A length that went to another strategy would leave the test
        // nothing to run.
        ASSERT_EQ(ctx->strategy, veks::DftStrategy::prime_factor) << len;
        const Vectors x = noise<Vek32fc>(random, len, peak);
        const SplitVector split_x(x);
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", sign " << sign);
            const StageKernels kernels = stage_kernels(v, sign);
            const bool fwd = sign == forward;
            // `y` starts at {1, 1}, so a cell that no stage writes is left with a value that will
            // hardly match the expected bin. `work` is twice the length and is shared by the
            // whole-plan kernels of both layouts.
            Vectors expected(len), y(len, {1, 1}), whole(len), work(2 * len);
            (fwd ? OF(v, veksDFTFwd_CToC_32fc) : OF(v, veksDFTInv_CToC_32fc))(x.data(), expected.data(), ctx.get(),
                                                                              nullptr);
            ByHand(kernels, *ctx).run(x, y);
            EXPECT_TRUE(y == expected);
            expect_the_transform(x, y, sign);
            kernels.whole(ctx.get(), x.data(), whole.data(), work.data());
            EXPECT_TRUE(whole == expected);

            SplitVector split_expected(len), split_y(len), split_whole(len);
            (fwd ? OF(v, veksDFTFwd_CToC_32f) : OF(v, veksDFTInv_CToC_32f))(
                split_x.re.data(), split_x.im.data(), split_expected.re.data(), split_expected.im.data(),
                split_ctx.get(), nullptr);
            // Both layouts must agree to the last bit, not merely within tolerance. This lets the
            // split results below be compared with the interleaved `expected`, and spares them
            // their own check against the defining sum.
            EXPECT_TRUE(split_expected.joined() == expected);
            ByHand(kernels, *split_ctx).run(split_x, split_y);
            EXPECT_TRUE(split_y.joined() == expected);
            kernels.split_whole(split_ctx.get(), split_x.re.data(), split_x.im.data(), split_whole.re.data(),
                                split_whole.im.data(), work.data());
            EXPECT_TRUE(split_whole.joined() == expected);
        }
    }
}

// The out-of-order plan by hand: the columns of the last factor across the whole signal, then each stage over all
// its blocks, innermost first; back the other way round. None of these lengths needs the plan's depth-first order.
TEST_P(TransformKernels, OutOfOrderStagesMakeUpTheTransform) {
    // The products come to 2159, 3072, 2560, 2145 and 2187. Between them they have long primes,
    // powers of two with a single 3 or 5, four different primes, and 3 to the seventh, so that
    // both the fixed and the general kernels get work.
    for (const int len : {17 * 127, 3 * 1024, 2560, 3 * 5 * 11 * 13, 2187}) {
        const DftContext ctx = dft_context(OF(v, veksDFTOutOrdInitAlloc_C_32fc), OF(v, veksDFTOutOrdFree_C_32fc), len);
        const veks::VekDftFactor& last = ctx->factors[ctx->lastStage + 1];
        const Vectors x = noise<Vek32fc>(random, len, peak);
        // Empty until the forward pass stores its bins here. The inverse reads them as its source,
        // so the signs have to run in this order.
        Vectors spectrum, scratch(len);
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", sign " << sign);
            const bool fwd = sign == forward;
            const Vectors& src = fwd ? x : spectrum;
            Vectors expected(len), y(len);
            (fwd ? OF(v, veksDFTOutOrdFwd_CToC_32fc) : OF(v, veksDFTOutOrdInv_CToC_32fc))(src.data(), expected.data(),
                                                                                          ctx.get(), nullptr);
            // Splits the signal into len / last.factor columns and transforms each over the last
            // factor. With 2187 points and a last factor of 3 that is 729 columns of 3. The result
            // always goes to `y`, while the source is the signal on the way forward and `y` itself
            // on the way back.
            const auto columns = [&](const Vek32fc* from) {
                const int count = len / last.factor;
                if (last.factor == 3) {
                    (fwd ? OF(v, veks_cDftOutOrdFwd_Prime3_32fc) : OF(v, veks_cDftOutOrdInv_Prime3_32fc))(
                        from, y.data(), count);
                } else if (last.factor == 5) {
                    (fwd ? OF(v, veks_cDftOutOrdFwd_Prime5_32fc) : OF(v, veks_cDftOutOrdInv_Prime5_32fc))(
                        from, y.data(), count);
                } else {
                    (fwd ? OF(v, veks_cDftOutOrdFwd_Prime_32fc) : OF(v, veks_cDftOutOrdInv_Prime_32fc))(
                        from, y.data(), last.factor, count, last.dirTable, scratch.data());
                }
            };
            // Runs one record's stage over the whole signal and writes to `y`. The source is a
            // parameter because the first inverse stage reads the spectrum, where every other
            // stage works in place.
            const auto stage = [&](int index, const Vek32fc* from) {
                const veks::VekDftFactor& record = ctx->factors[index];
                // A record counts the blocks within one of the parts that the last factor cuts the
                // signal into, so the whole signal has last.factor times as many. A record of 4
                // blocks under a last factor of 3 gives 12.
                const int blocks = last.factor * record.blocks, stride = record.stride;
                const Vek32fc* const twiddles = record.twiddles.get();
// Each case returns from the lambda, so only a factor other than 2 to 5 gets past the switch to
// the general kernel. The arguments 0 and `blocks` make the kernel start at the first block and
// cover them all in one call.
#define FACTOR_STAGE(radix)                                                                                         \
    case radix:                                                                                                     \
        return (fwd ? OF(v, veks_cDftOutOrdFwd_Fact##radix##_32fc) : OF(v, veks_cDftOutOrdInv_Fact##radix##_32fc))( \
            from, y.data(), stride, 0, blocks, twiddles)
                switch (record.factor) {
                    FACTOR_STAGE(2);
                    FACTOR_STAGE(3);
                    FACTOR_STAGE(4);
                    FACTOR_STAGE(5);
                }
#undef FACTOR_STAGE
                // The general kernel takes one block by its index and finds the place itself, so
                // the pointers are not shifted here, unlike in ByHand::join.
                for (int block = 0; block < blocks; ++block) {
                    (fwd ? OF(v, veks_cDftOutOrdFwd_Fact_32fc) : OF(v, veks_cDftOutOrdInv_Fact_32fc))(
                        from, y.data(), record.factor, stride, block, record.dirTable, twiddles, scratch.data());
                }
            };
            // The inverse undoes the forward stages in the opposite order: forward runs the
            // columns, then the records from lastStage down to 0; inverse runs the records from 0
            // up, then the columns. Any other order would meet data arranged for a different
            // stage.
            if (fwd) {
                columns(src.data());
                for (int index = ctx->lastStage; index >= 0; --index) stage(index, y.data());
            } else {
                // Only record 0 reads the source. After it `y` holds the intermediate result, and
                // reading `src` again would throw away the stages already done.
                for (int index = 0; index <= ctx->lastStage; ++index) stage(index, index == 0 ? src.data() : y.data());
                columns(y.data());
            }
            EXPECT_TRUE(y == expected);
            // Assigned after the comparison, because on the inverse pass `src` refers to this very
            // vector. After the forward pass it holds the bins, and after the inverse the signal
            // times len, which the check below the loop uses.
            spectrum = y;
        }
        // The bins lie out of order, so the way back stands for the defining sum.
        Real worst = 0;
        // Neither direction scales, so the round trip returns each value len times too large, and
        // the division brings it back to the scale of `x`.
        for (int i = 0; i < len; ++i) worst = std::max(worst, distance(number(spectrum[i]) / Real(len), number(x[i])));
        // Two transforms ran, so two tolerances are allowed. Dividing by len once at the end
        // amounts to dividing by its square root after each of them, which is why the tolerance is
        // taken for both_by_sqrt_n.
        EXPECT_LE(worst, 2 * float_tolerance(len, peak, forward, both_by_sqrt_n)) << len;
    }
}

// No columns and no blocks write nothing, in place or not.
TEST_P(TransformKernels, OutOfOrderKernelsOfNoColumnsWriteNothing) {
    // Roots and twiddles are all 1, which is enough because no kernel should get as far as using
    // them. The arrays hold 40 cells, so a kernel that did one column or block after all would
    // have cells to change and be caught.
    const Vectors x(40, {1, 2}), unit(40, {1, 0});
    Vectors scratch(8);
    for (const bool in_place : {false, true}) {
        Vectors y(40, {7, 7});
        // In place, the source is the destination itself, filled with 7s. Otherwise it holds {1,
        // 2}, so that even a plain copy from source to destination would show.
        const Vek32fc* const src = in_place ? y.data() : x.data();
        Vek32fc* const dst = y.data();
        const Vectors before = y;
        for (const Sign sign : {forward, inverse}) {
            const bool fwd = sign == forward;
            (fwd ? OF(v, veks_cDftOutOrdFwd_Prime3_32fc) : OF(v, veks_cDftOutOrdInv_Prime3_32fc))(src, dst, 0);
            (fwd ? OF(v, veks_cDftOutOrdFwd_Prime5_32fc) : OF(v, veks_cDftOutOrdInv_Prime5_32fc))(src, dst, 0);
            (fwd ? OF(v, veks_cDftOutOrdFwd_Prime_32fc) : OF(v, veks_cDftOutOrdInv_Prime_32fc))(
                src, dst, 7, 0, unit.data(), scratch.data());
            (fwd ? OF(v, veks_cDftOutOrdFwd_Fact2_32fc) : OF(v, veks_cDftOutOrdInv_Fact2_32fc))(src, dst, 1, 0, 0,
                                                                                                unit.data());
            (fwd ? OF(v, veks_cDftOutOrdFwd_Fact3_32fc) : OF(v, veks_cDftOutOrdInv_Fact3_32fc))(src, dst, 2, 1, 0,
                                                                                                unit.data());
            (fwd ? OF(v, veks_cDftOutOrdFwd_Fact4_32fc) : OF(v, veks_cDftOutOrdInv_Fact4_32fc))(src, dst, 1, 0, 0,
                                                                                                unit.data());
            (fwd ? OF(v, veks_cDftOutOrdFwd_Fact5_32fc) : OF(v, veks_cDftOutOrdInv_Fact5_32fc))(src, dst, 3, 2, 0,
                                                                                                unit.data());
        }
        EXPECT_TRUE(y == before) << in_place;
    }
}

// The values that an odd number of floats in the Perm layout stand for.
Numbers from_perm(const Floats& x) {
    // The layout is the real bin 0, then the real and imaginary parts of bins 1, 2 and so on; the
    // upper half is left out because it mirrors the lower. Five floats a b c d e give the bins a,
    // b+ci, d+ei, d-ei and b-ci.
    const int len = x.size();
    Numbers z(len);
    z[0] = x[0];
    // For a length of 5, k takes the values 1 and 2 and fills bins 1 to 4. An even length has a
    // middle bin without a partner, which this loop would not reach, so the length must be odd.
    for (int k = 1; 2 * k < len; ++k) {
        z[k] = {x[2 * k - 1], x[2 * k]};
        z[len - k] = std::conj(z[k]);
    }
    return z;
}

// Two-factor real plans by hand, both ways: the first stage and the stage of record 0 give the transform itself.
TEST_P(TransformKernels, RealStagesMakeUpTheTransform) {
    for (const int len : {9, 15, 21, 25, 35, 49}) {
        const DftContext ctx = dft_context(OF(v, veksDFTInitAlloc_R_32f), OF(v, veksDFTFree_R_32f), len);
        // With lastStage 0 the plan has just records 0 and 1, so the two lambdas below are the
        // whole of it, and the first stage has a single block.
        ASSERT_EQ(ctx->lastStage, 0);
        const veks::VekDftFactor &outer = ctx->factors[0], &last = ctx->factors[1];
        // The one block starts at the beginning of the data, so a single zero replaces the digit
        // reversal table of longer plans.
        const i32 offsets[] = {0};
        Floats x(len), expected(len), staged(len), y(len);
        Vectors scratch(len);
        // The same numbers serve as the signal on the way forward and as a spectrum in the Perm
        // layout on the way back. Any values form a valid Perm spectrum of odd length, since the
        // missing half is implied.
        std::uniform_real_distribution<float> uniform(-peak, peak);
        for (float& value : x) value = uniform(random);
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", sign " << sign);
            const bool fwd = sign == forward;
            (fwd ? OF(v, veksDFTFwd_RToPerm_32f) : OF(v, veksDFTInv_PermToR_32f))(x.data(), expected.data(), ctx.get(),
                                                                                  nullptr);
            // The stage of the last factor: outer.factor short transforms in one block with a step
            // of 1. On the way forward it reads the real signal, and on the way back it produces
            // it.
            const auto first = [&](const float* from, float* to) {
                if (last.factor == 3) {
                    (fwd ? OF(v, veks_rDftFwd_Prime3_32f) : OF(v, veks_rDftInv_Prime3_32f))(from, 1, to, outer.factor,
                                                                                            1, offsets);
                } else if (last.factor == 5) {
                    (fwd ? OF(v, veks_rDftFwd_Prime5_32f) : OF(v, veks_rDftInv_Prime5_32f))(from, 1, to, outer.factor,
                                                                                            1, offsets);
                } else {
                    (fwd ? OF(v, veks_rDftFwd_Prime_32f) : OF(v, veks_rDftInv_Prime_32f))(
                        from, 1, to, last.factor, outer.factor, last.dirTable, scratch.data());
                }
            };
            const auto stage = [&](const float* from, float* to) {
                const Vek32fc* const twiddles = outer.twiddles.get();
                if (outer.factor == 3) {
                    (fwd ? OF(v, veks_rDftFwd_Fact3_32f) : OF(v, veks_rDftInv_Fact3_32f))(from, to, outer.rest, 1,
                                                                                          twiddles);
                } else if (outer.factor == 5) {
                    (fwd ? OF(v, veks_rDftFwd_Fact5_32f) : OF(v, veks_rDftInv_Fact5_32f))(from, to, outer.rest, 1,
                                                                                          twiddles);
                } else {
                    (fwd ? OF(v, veks_rDftFwd_Fact_32f) : OF(v, veks_rDftInv_Fact_32f))(
                        from, to, outer.factor, outer.rest, outer.dirTable, twiddles, scratch.data());
                }
            };
            // The inverse takes the two stages in reverse, the stage of record 0 first. `staged`
            // is the only bridge between them, and each pass overwrites it in full.
            if (fwd) {
                first(x.data(), staged.data());
                stage(staged.data(), y.data());
                EXPECT_LE(transform_error(numbers(x), from_perm(y), forward, none),
                          float_tolerance(len, peak, forward, none));
            } else {
                stage(x.data(), staged.data());
                first(staged.data(), y.data());
                // A bin of this spectrum has two parts, each up to `peak`, so its magnitude can
                // reach 1.414 * peak, or 1414 here. Twice the peak bounds that, where `peak` alone
                // would not.
                EXPECT_LE(transform_error(from_perm(x), numbers(y), inverse, none),
                          float_tolerance(len, 2 * peak, inverse, none));
            }
            EXPECT_TRUE(y == expected);
        }
    }
}

// The direct and chirp kernels, for each layout, do what the transforms do with them: a short prime each way, and
// the next prime up by the chirp.
TEST_P(TransformKernels, DirectAndChirpKernelsMakeUpTheTransform) {
    enum Layout { interleaved, split, real };
    for (const Layout layout : {interleaved, split, real}) {
        // Each pair straddles the switch of strategy for its layout: 149 is still direct and 151
        // goes by the chirp, while real transforms stay direct up to 179 and change at 181.
        for (const int len : layout == real ? std::vector{179, 181} : std::vector{149, 151}) {
            const DftContext ctx =
                layout == interleaved ? dft_context(OF(v, veksDFTInitAlloc_C_32fc), OF(v, veksDFTFree_C_32fc), len)
                : layout == split     ? dft_context(OF(v, veksDFTInitAlloc_C_32f), OF(v, veksDFTFree_C_32f), len)
                                      : dft_context(OF(v, veksDFTInitAlloc_R_32f), OF(v, veksDFTFree_R_32f), len);
            const bool direct = ctx->strategy == veks::DftStrategy::direct;
            // The direct lengths, 149 and 179, end in 9, and the chirp lengths, 151 and 181, end
            // in 1. If the limit between the strategies moves, this fails first, and the lengths
            // above have to move with it.
            ASSERT_EQ(direct, len % 10 == 9) << len;
            std::vector<u8> buffer(ctx->bufSize);
            // A vector of bytes need not start on a 16-byte boundary, so the kernels get a pointer
            // rounded up to one. The public transforms are called with a null buffer instead and
            // do not share this memory.
            u8* const work = veks::align_up(buffer.data(), 16);
            // Only the direct kernels are handed the roots. The chirp kernels take the context
            // itself, so this pointer plays no part on their branches.
            const Vek32fc* const roots = ctx->dirTable.get();
            const Vectors x = noise<Vek32fc>(random, len, peak);
            for (const Sign sign : {forward, inverse}) {
                SCOPED_TRACE(testing::Message() << "layout " << layout << ", length " << len << ", sign " << sign);
                const bool fwd = sign == forward;
                // At the direction's edge: 0 is the direct kernels' inverse, and the chirp kernels' forward.
                const int dir = direct ? (fwd ? 1 : 0) : (fwd ? 0 : -1);
                if (layout == interleaved) {
                    Vectors expected(len), y(len);
                    (fwd ? OF(v, veksDFTFwd_CToC_32fc) : OF(v, veksDFTInv_CToC_32fc))(x.data(), expected.data(),
                                                                                      ctx.get(), nullptr);
                    if (direct) {
                        OF(v, veks_cDft_Dir_32fc)(x.data(), y.data(), len, dir, roots, work);
                    } else {
                        // A chirp kernel can fail, so it returns a status. It is checked apart
                        // from the output, so that a refusal is reported as such and not only as a
                        // mismatch.
                        EXPECT_EQ(OF(v, veks_cDft_Conv_32fc)(ctx.get(), x.data(), y.data(), len, dir, work),
                                  Status::ok);
                    }
                    EXPECT_TRUE(y == expected);
                    expect_the_transform(x, y, sign);
                } else if (layout == split) {
                    const SplitVector src(x);
                    SplitVector expected(len), y(len);
                    (fwd ? OF(v, veksDFTFwd_CToC_32f) : OF(v, veksDFTInv_CToC_32f))(
                        src.re.data(), src.im.data(), expected.re.data(), expected.im.data(), ctx.get(), nullptr);
                    if (direct) {
                        OF(v, veks_cDft_Dir_32f)
                        (src.re.data(), src.im.data(), y.re.data(), y.im.data(), len, dir, roots, work);
                    } else {
                        EXPECT_EQ(OF(v, veks_cDft_Conv_32f)(ctx.get(), src.re.data(), src.im.data(), y.re.data(),
                                                            y.im.data(), dir, work),
                                  Status::ok);
                    }
                    EXPECT_TRUE(y.joined() == expected.joined());
                    expect_the_transform(x, y.joined(), sign);
                } else {
                    // Real transforms use only the real parts of the noise. The inverse reads the
                    // same floats as a Perm spectrum, hence the doubled peak in its tolerance
                    // below.
                    const Floats src = SplitVector(x).re;
                    Floats expected(len), y(len);
                    (fwd ? OF(v, veksDFTFwd_RToPerm_32f) : OF(v, veksDFTInv_PermToR_32f))(src.data(), expected.data(),
                                                                                          ctx.get(), nullptr);
                    if (direct) {
                        (fwd ? OF(v, veks_rDftFwd_Dir_32f) : OF(v, veks_rDftInv_Dir_32f))(src.data(), y.data(), len,
                                                                                          roots, work);
                    } else {
                        EXPECT_EQ((fwd ? OF(v, veks_rDftFwd_Conv_32f) : OF(v, veks_rDftInv_Conv_32f))(
                                      ctx.get(), src.data(), y.data(), work),
                                  Status::ok);
                    }
                    EXPECT_TRUE(y == expected);
                    if (fwd) {
                        EXPECT_LE(transform_error(numbers(src), from_perm(y), forward, none),
                                  float_tolerance(len, peak, forward, none));
                    } else {
                        EXPECT_LE(transform_error(from_perm(src), numbers(y), inverse, none),
                                  float_tolerance(len, 2 * peak, inverse, none));
                    }
                }
            }
        }
    }
}

// The large transform under its names, both ways and in both layouts, from the order at which the variant needs it:
// on bit-reversed data it is the whole transform.
TEST_P(TransformKernels, LargeKernelsMakeUpTheTransform) {
    // Variants with has_hzb2 are tested at 2^16 = 65536 points and the others at 2^11 = 2048.
    // Below its order a variant does not need the large kernel, and the public transform would be
    // no guide to it.
    const int order = veks::has_hzb2(v) ? 16 : 11, len = 1 << order;
    VekFftCtx_32f *ctx = nullptr, *split_ctx = nullptr;
    // With inverse_by_n, the inverse result must come out divided by the length. Since `y` passes
    // only through the reversal and the large kernel, the exact comparison also shows that the
    // kernel does this scaling itself.
    ASSERT_EQ(OF(v, veksFFTInitAlloc_C_32fc)(&ctx, order, inverse_by_n, no_hint), Status::ok);
    ASSERT_EQ(OF(v, veksFFTInitAlloc_C_32f)(&split_ctx, order, inverse_by_n, no_hint), Status::ok);
    // One buffer serves both contexts in turn, so it takes the larger of the two sizes.
    std::vector<u8> buffer(std::max(ctx->bufSize, split_ctx->bufSize));
    u8* const work = veks::align_up(buffer.data(), 16);
    const Vectors x = noise<Vek32fc>(random, len, peak);
    const bool by_lookup = v == w7;  // w7 keeps a TabBitRevNorm
    for (const Sign sign : {forward, inverse}) {
        SCOPED_TRACE(testing::Message() << "sign " << sign);
        const bool fwd = sign == forward;
        Vectors expected(len), y(len);
        (fwd ? OF(v, veksFFTFwd_CToC_32fc) : OF(v, veksFFTInv_CToC_32fc))(x.data(), expected.data(), ctx, work);
        // The large kernel works in place and expects bit-reversed input, so the reversal has to
        // come first. `by_lookup` must suit the kind of table the context stores, or the entries
        // would be read in the wrong way.
        veks::bit_reverse(by_lookup, x.data(), y.data(), len, ctx->bitRev.get());
        (fwd ? OF(v, veks_cFftFwd_Large_32fc) : OF(v, veks_cFftInv_Large_32fc))(ctx, y.data(), order, work);
        EXPECT_TRUE(y == expected);
        EXPECT_LE(transform_error(numbers(x), numbers(y), sign, inverse_by_n),
                  float_tolerance(len, peak, sign, inverse_by_n));

        const SplitVector src(x);
        SplitVector split_y(len);
        // The two parts are reversed separately with the same table, which keeps each imaginary
        // part at the index of its real part.
        veks::bit_reverse(by_lookup, src.re.data(), split_y.re.data(), len, split_ctx->bitRev.get());
        veks::bit_reverse(by_lookup, src.im.data(), split_y.im.data(), len, split_ctx->bitRev.get());
        (fwd ? OF(v, veks_crFftFwd_Large_32f) : OF(v, veks_crFftInv_Large_32f))(split_ctx, split_y.re.data(),
                                                                                split_y.im.data(), order, work);
        EXPECT_TRUE(split_y.joined() == expected);
    }
    OF(v, veksFFTFree_C_32fc)(ctx);
    OF(v, veksFFTFree_C_32f)(split_ctx);
}

// w7's large transform by hand: each row by the radix-4 kernel, then the remaining passes over panels of columns
// gathered as Quads, by the panel kernels. The plans: 2^16 as 16 rows with panels of 32 columns, which takes radix-4
// passes alone, and 2^19 as 32 rows with panels of 256, which ends on a radix-2 pass.
TEST(WSevenPanelKernels, MakeUpTheLargeTransform) {
    // This is a plain TEST without the variants' fixture, so it brings its own generator. The
    // fixed seed makes a failure repeat with the same data.
    Random random{5};
    for (const auto& [order, rows, width] : {std::tuple{16, 16, 32}, std::tuple{19, 32, 256}}) {
        // For order 16 a row has 4096 points and a panel 16 * 32 = 512 cells. For order 19 a row
        // has 16384 points and a panel 32 * 256 = 8192.
        const int len = 1 << order, row_len = len / rows, panel_len = rows * width;
        VekFftCtx_32f* ctx = nullptr;
        ASSERT_EQ(w7_veksFFTInitAlloc_C_32fc(&ctx, order, none, no_hint), Status::ok);
        const Vectors x = noise<Vek32fc>(random, len, peak);
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", sign " << sign);
            const bool fwd = sign == forward;
            Vectors expected(len), y(len), work(panel_len);
            (fwd ? w7_veksFFTFwd_CToC_32fc : w7_veksFFTInv_CToC_32fc)(x.data(), expected.data(), ctx, nullptr);
            veks::bit_reverse(true, x.data(), y.data(), len, ctx->bitRev.get());
            // After this each row is a finished transform of row_len points. What is left are the
            // passes that combine the rows, and these work along the columns, which is why the
            // data is gathered into panels.
            for (int row = 0; row < rows; ++row) {
                (fwd ? w7_veks_cRadix4Fwd_32fc : w7_veks_cRadix4Inv_32fc)(y.data() + row * row_len, row_len,
                                                                          &ctx->twdL1, nullptr, 1);
            }
            // A stored Quad holds four real parts, then four imaginary parts.
            const auto each_quad = [&](int first, const auto& move) {
                for (int row = 0; row < rows; ++row) {
                    for (int c = 0; c < width; c += 4) {
                        // Four complex cells take eight floats, exactly the room of one Quad, so
                        // the panel keeps its usual indices. With a width of 32, row 1 and c = 4
                        // start at work[36], and cell i of the four has its parts at quad[i] and
                        // quad[4 + i].
                        float* const quad = &work[row * width + c].re;
                        for (int i = 0; i < 4; ++i) move(y[row * row_len + first + c + i], quad[i], quad[4 + i]);
                    }
                }
            };
            // Set once, before the loop over panels, because the table holds the twiddles of all
            // panels one after another. Each pass must move the pointer on by exactly what it
            // used, or every later panel would read the wrong ones.
            const Vek32fc* twiddles = ctx->levels[0].blkStepTwd.get();
            for (int first = 0; first < row_len; first += width) {
                each_quad(first, [](const Vek32fc& cell, float& re, float& im) { re = cell.re, im = cell.im; });
                int run = width;
                // Each pass makes the runs four times longer. At order 16 `run` goes 32, 128, 512
                // and stops at the panel's length; at order 19 it goes 256, 1024, 4096, where
                // another factor of 4 would overshoot 8192. A pass uses 3 * run twiddles, since
                // the first of its four inputs needs none.
                for (; 4 * run <= panel_len; twiddles += 3 * run, run *= 4) {
                    (fwd ? w7_veks_cFftFwd_Fact4_32fc : w7_veks_cFftInv_Fact4_32fc)(work.data(), work.data(), run,
                                                                                    panel_len / (4 * run), twiddles);
                }
                // Reached only when a factor of 2 is left, as at order 19 with run 4096 in a panel
                // of 8192. One input of the pair needs a twiddle, so the pointer moves by `run`.
                // With the passes before it, that makes 768 + 3072 + 4096 = 7936 for each panel.
                if (run < panel_len) {
                    (fwd ? w7_veks_cFftFwd_Fact2_32fc : w7_veks_cFftInv_Fact2_32fc)(work.data(), work.data(), run,
                                                                                    panel_len / (2 * run), twiddles);
                    twiddles += run;
                }
                // Puts the panel back before the next one is gathered, since `work` holds only one
                // at a time.
                each_quad(first, [](Vek32fc& cell, float re, float im) { cell = {re, im}; });
            }
            EXPECT_TRUE(y == expected);
            expect_the_transform(x, y, sign);
        }
        w7_veksFFTFree_C_32fc(ctx);
    }
}

// The radix-4 kernels of each variant, in each layout and both ways, on bit-reversed data and, where the variant has
// them, on data in natural order: each is the whole transform of its length, from the first that has tables.
TEST_P(TransformKernels, RadixFourKernelsMakeUpTheTransform) {
    const bool packed = veks::has_hzb(v);
    // Starts one above highest_small_order, because the smaller transforms have no tables to give
    // these kernels.
    for (int order = veks::highest_small_order + 1; order <= 10; ++order) {
        const int len = 1 << order;
        VekFftCtx_32f *ctx = nullptr, *split_ctx = nullptr;
        ASSERT_EQ(OF(v, veksFFTInitAlloc_C_32fc)(&ctx, order, none, no_hint), Status::ok);
        ASSERT_EQ(OF(v, veksFFTInitAlloc_C_32f)(&split_ctx, order, none, no_hint), Status::ok);
        // The interleaved context's twiddles also go to the split kernels below, although the
        // expected split result comes from `split_ctx`. The comparison therefore also needs both
        // contexts to hold equal tables.
        const veks::TabTwd_L1_32f* const twiddles = &ctx->twdL1;
        // The two tables serve different kernels: the Norm kernels take this one and reorder the
        // data themselves, while the next only prepares `reversed` for the kernels that expect
        // that done. Both are built here from the order, independent of the contexts.
        const veks::Owned<i32[]> norm_table = veks::veks_createTabBitRevNorm(order);
        const veks::Owned<i32[]> reversal = veks::veks_createTabBitRev(order);
        const Vectors x = noise<Vek32fc>(random, len, peak);
        Vectors reversed(len);
        veks::bit_reverse(x.data(), reversed.data(), len, reversal.get());
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", sign " << sign);
            const bool fwd = sign == forward;
            Vectors expected(len), work(len);
            (fwd ? OF(v, veksFFTFwd_CToC_32fc) : OF(v, veksFFTInv_CToC_32fc))(x.data(), expected.data(), ctx, nullptr);
            expect_the_transform(x, expected, sign);
            const SplitVector split_x(x);
            // `split_y` starts as the bit-reversed signal because its kernel works in place.
            // `natural` is only a destination, for the kernels that read `split_x` in natural
            // order.
            SplitVector split_expected(len), split_y(reversed), natural(len);
            (fwd ? OF(v, veksFFTFwd_CToC_32f) : OF(v, veksFFTInv_CToC_32f))(
                split_x.re.data(), split_x.im.data(), split_expected.re.data(), split_expected.im.data(), split_ctx,
                nullptr);
            expect_the_transform(x, split_expected.joined(), sign);
            Vectors y = reversed;
            // These kernels are not called through OF, as their arguments differ: the packed
            // variants also take work space, and a trailing count in the interleaved case. Each
            // branch covers two variants and treats whatever is not the first as the second, so a
            // new variant needs a place of its own here.
            if (!packed) {
#define X87(name) (v == px ? px_##name : m6_##name)
                (fwd ? X87(veks_cRadix4Fwd_32fc) : X87(veks_cRadix4Inv_32fc))(y.data(), len, twiddles);
                (fwd ? X87(veks_crRadix4Fwd_32f) : X87(veks_crRadix4Inv_32f))(split_y.re.data(), split_y.im.data(), len,
                                                                              twiddles);
#undef X87
            } else {
#define PACKED(name) (v == a6 ? a6_##name : w7_##name)
                (fwd ? PACKED(veks_cRadix4Fwd_32fc) : PACKED(veks_cRadix4Inv_32fc))(y.data(), len, twiddles,
                                                                                    work.data(), 1);
                (fwd ? PACKED(veks_crRadix4Fwd_32f) : PACKED(veks_crRadix4Inv_32f))(
                    split_y.re.data(), split_y.im.data(), len, twiddles, &work[0].re);
                // The kernels for natural order write to a separate destination and leave `x`
                // alone, so it can serve the other direction too.
                Vectors in_order(len);
                (fwd ? PACKED(veks_cRadix4FwdNorm_32fc) : PACKED(veks_cRadix4InvNorm_32fc))(
                    x.data(), in_order.data(), len, twiddles, norm_table.get(), work.data());
                EXPECT_TRUE(in_order == expected);
                (fwd ? PACKED(veks_crRadix4FwdNorm_32f) : PACKED(veks_crRadix4InvNorm_32f))(
                    split_x.re.data(), split_x.im.data(), natural.re.data(), natural.im.data(), len, twiddles,
                    norm_table.get(), &work[0].re);
                EXPECT_TRUE(natural.joined() == split_expected.joined());
#undef PACKED
            }
            EXPECT_TRUE(y == expected);
            // The split kernels are held to the split public transform, not to the interleaved
            // one; the two expected results are each checked against the defining sum above.
            EXPECT_TRUE(split_y.joined() == split_expected.joined());
        }
        OF(v, veksFFTFree_C_32fc)(ctx);
        OF(v, veksFFTFree_C_32f)(split_ctx);
    }
}

// The split 16-bit transform is the interleaved one between the two moves.
TEST_P(TransformKernels, SixteenBitMovesMakeUpTheSplitTransform) {
    for (const int order : {1, 4, 9}) {
        const int len = 1 << order;
        VekFftCtx_16s *ctx = nullptr, *split_ctx = nullptr;
        // Dividing by the length keeps the output near the range of 16 bits: 512 values of up to
        // 30000 could otherwise add up to about 15 million.
        ASSERT_EQ(OF(v, veksFFTInitAlloc_C_16sc)(&ctx, order, forward_by_n, no_hint), Status::ok);
        ASSERT_EQ(OF(v, veksFFTInitAlloc_C_16s)(&split_ctx, order, forward_by_n, no_hint), Status::ok);
        const std::vector<i16> re = noise<i16>(random, len, 30000), im = noise<i16>(random, len, 30000);
        // `pairs` starts full of 7s, so that a merge which stops short leaves them at the end,
        // where the two checks on the last pair look.
        std::vector<i16> expected_re(len), expected_im(len), pairs(2 * len, 7), out_re(len), out_im(len);
        ASSERT_EQ(OF(v, veksFFTFwd_CToC_16s_Sfs)(re.data(), im.data(), expected_re.data(), expected_im.data(),
                                                 split_ctx, 0, nullptr),
                  Status::ok);
        OF(v, veks_vbFftMerge_16s)(pairs.data(), re.data(), im.data(), order);
        EXPECT_EQ(pairs[2 * len - 2], re.back());
        EXPECT_EQ(pairs[2 * len - 1], im.back());
        // Source and destination are the same buffer, so the transform runs in place between the
        // moves. The casts rely on a Vek16sc being two adjacent 16-bit values, the real part
        // first.
        ASSERT_EQ(OF(v, veksFFTFwd_CToC_16sc_Sfs)(reinterpret_cast<const Vek16sc*>(pairs.data()),
                                                  reinterpret_cast<Vek16sc*>(pairs.data()), ctx, 0, nullptr),
                  Status::ok);
        OF(v, veks_vbFftSplit_16s)(pairs.data(), out_re.data(), out_im.data(), order);
        EXPECT_EQ(out_re, expected_re) << order;
        EXPECT_EQ(out_im, expected_im) << order;
        OF(v, veksFFTFree_C_16sc)(ctx);
        OF(v, veksFFTFree_C_16s)(split_ctx);
    }
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// Sixteen points in Q14: the quarter wave's values, and the roots at 22.5, 90 and 180 degrees.
TEST(SixteenBitRoots, AreTheRoundedQuarterWave) {
    // The argument is the order, so this is a table for 2^4 = 16 points, with neighbouring roots
    // 22.5 degrees apart.
    const veks::TabTwdBase_16s base(4);
    ASSERT_TRUE(base);
    // In Q14, 16384 stands for 1. Root k is cos(22.5k) - i sin(22.5k) in degrees: for k = 1,
    // 0.92388 * 16384 = 15136.8 rounds to 15137, and 0.38268 * 16384 = 6269.9 to 6270, with a
    // minus sign. At k = 12 the angle is 270 degrees, whose sine is -1, so the imaginary part
    // turns positive.
    const std::pair<int, Vek16sc> roots[] = {
        {0, {16384, 0}},  {1, {15137, -6270}}, {2, {11585, -11585}},
        {4, {0, -16384}}, {8, {-16384, 0}},    {12, {0, 16384}},
    };
    for (const auto& [k, root] : roots) {
        const Vek16sc got = base.root(k, 4);
        EXPECT_EQ(got.re, root.re) << k;
        EXPECT_EQ(got.im, root.im) << k;
    }
}

}  // namespace
}  // namespace test
