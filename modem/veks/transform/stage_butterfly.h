// The butterfly of one factor of a mixed-radix plan, for the three drivers that run such plans, and the two stages of
// complex data that are made of it: the first, of the last factor, and those that twiddle and join.
#pragma once

#include "modem/veks/transform/butterfly.h"
#include "modem/veks/transform/dft_32f.h"

namespace veks {

// Runs one stage of a mixed-radix transform as loops over a single butterfly, whose inputs and
// outputs are lambdas, so that loop order, data layout and twiddles stay apart from the
// arithmetic. A plan's factor travels twice: as the run-time `factor`, and as the template
// argument `radix`, which is either that same number or this 0, meaning that the size is known
// only at run time. The kernel lists further down bind radix, direction and layout to named
// functions, each of which goes through the variant to a precision and then to the loops. Prime
// stages come first and gather scattered inputs into consecutive groups; factor stages then
// twiddle and join those groups into longer ones.
constexpr int any_odd_prime = 0;

// Runs body<radix>(), chosen once for a whole pass.
void with_odd_radix(int factor, const auto& body) {
    // The body learns only the template argument, so it must hold the factor itself: 7 and 11 both
    // arrive as 0.
    switch (factor) {
    case 3: return body.template operator()<3>();
    case 5: return body.template operator()<5>();
    default: return body.template operator()<any_odd_prime>();
    }
}

// For passes that may also meet factors 2 and 4. The body is instantiated for radix 2, 3, 4, 5 and
// 0, so it has to compile for all five, whatever factors a plan really has. A factor of 4 runs as
// radix 4, while 7 falls through both switches and runs as any_odd_prime.
void with_radix(int factor, const auto& body) {
    switch (factor) {
    case 2: return body.template operator()<2>();
    case 4: return body.template operator()<4>();
    default: return with_odd_radix(factor, body);
    }
}

// Reads every input(k), then calls output(k, value) for every k. `roots` serve a factor above 5.
template <Direction d, class Real, int radix>
[[gnu::always_inline]] inline void stage_butterfly(int factor, const Vek32fc* roots, Vek32fc* scratch,
                                                   const auto& input, const auto& output) {
    // The test must be made at compile time: with radix 0 the other branch would declare an array
    // of no elements and ask for a butterfly of that size. It is also why the fixed radices may
    // pass null for `roots` and `scratch`, which are used in this branch alone.
    if constexpr (radix == any_odd_prime) {
        odd_butterfly<d, Real>(factor, roots, scratch, input, output);
    } else {
        // All legs are held here before the first output is written, so output(k) may overwrite
        // the place that input(k) came from. The in-place factor stages depend on this.
        Complex<Real> y[radix];
#pragma GCC unroll 5
        // The bound is a constant of at most 5, so the unrolling removes the loop altogether.
        for (int k = 0; k < radix; ++k) y[k] = input(k);
        butterfly<d>(y);
#pragma GCC unroll 5
        for (int k = 0; k < radix; ++k) output(k, y[k]);
    }
}

// Leg k of a butterfly times its twiddle. `row` is null where they are all 1.
template <Direction d, class Real>
[[gnu::always_inline]] inline Complex<Real> twiddled_leg(const Vek32fc* row, int k, Complex<Real> x) {
    // A row stores factor - 1 twiddles, because leg 0 is never multiplied: for factor 5, legs 1 to
    // 4 use row[0] to row[3]. The test of k also keeps leg 0 from reading row[-1].
    return row && k > 0 ? twiddled<d>(parts_as<Real>(row[k - 1]), x) : x;
}

// The first stage: for each of the offsets and each k below `count`, the inputs src[offset + k step + t step count]
// give `factor` outputs, one after another.
template <Direction d, class Real, int radix>
void prime_stage(auto src, int step, Vek32fc* dst, int factor, int count, int offset_count, const i32* offsets,
                 const Vek32fc* roots, Vek32fc* scratch) {
    // The distance between two inputs of one butterfly. With factor 3, step 2 and count 4 it is 8,
    // so offset 0 and k = 1 read src[2], src[10] and src[18], and write dst[3], dst[4] and dst[5].
    // If the offsets run once through 0 .. step - 1, in whatever order, each of the factor * step
    // * count inputs is read exactly once.
    const int spacing = step * count;
    for (int i = 0; i < offset_count; ++i) {
        // `dst` is not reset between offsets: the group of offset i and index k starts at factor *
        // (i * count + k). The order of the offsets is therefore the order of the output blocks,
        // which the later stages rely on when they join neighbours.
        for (int k = 0; k < count; ++k, dst += factor) {
            // Source and destination must not overlap. With factor 3, step 1 and count 2, the
            // first butterfly reads 0, 2 and 4 but writes 0, 1 and 2, and so would destroy input 1
            // before the second one reads it.
            const auto from = src + offsets[i] + k * step;
            // The lambdas capture by value, and are made anew for each butterfly, so they see
            // `dst` as it stands before the loop advances it. For a Split source, `from` is a pair
            // of pointers and the index applies to both arrays.
            stage_butterfly<d, Real, radix>(
                factor, roots, scratch, [=](int t) { return parts_as<Real>(from[t * spacing]); },
                [=](int t, Complex<Real> bin) { dst[t] = parts_as<float>(bin); });
        }
    }
}

// A later stage over `blocks` blocks of factor * rest values, in place or not: column j of each block is twiddled by
// row j of the table and transformed. Column 0 has no twiddles to read.
template <Direction d, class Real, int radix>
void factor_stage(const Vek32fc* src, auto dst, int factor, int rest, int blocks, const Vek32fc* roots,
                  const Vek32fc* twiddles, Vek32fc* scratch) {
    const int len = factor * rest;
    // Every block uses the same twiddle table, since a row depends on the column and not on the
    // block. For a split destination, += moves the real and the imaginary pointer together.
    for (int block = 0; block < blocks; ++block, src += len, dst += len) {
        // With factor 3 and rest 4, column 1 reads src[1], src[5] and src[9], and writes the same
        // three indices of dst. Columns share no element and each is read whole before it is
        // written, so dst may equal src; a partial overlap would break this. With rest 1 there is
        // only column 0, and the table is not consulted.
        for (int j = 0; j < rest; ++j) {
            const Vek32fc* const row = j == 0 ? nullptr : twiddle_row(twiddles, factor, j);
            stage_butterfly<d, Real, radix>(
                factor, roots, scratch,
                [=](int k) { return twiddled_leg<d>(row, k, parts_as<Real>(src[j + k * rest])); },
                [=](int k, Complex<Real> bin) { dst[j + k * rest] = parts_as<float>(bin); });
        }
    }
}

// The stages in the variant's precision, for the kernels' own names.
template <Direction d, int radix>
void veks_cDft_PrimeStage(Variant v, auto src, int step, Vek32fc* dst, int factor, int count, int offset_count,
                          const i32* offsets, const Vek32fc* roots, Vek32fc* scratch) {
    // The precision is chosen here, outside the loops, so that prime_stage is compiled separately
    // for each Real and does not test the variant per butterfly.
    in_precision_of(v, [&]<class Real>() {
        prime_stage<d, Real, radix>(src, step, dst, factor, count, offset_count, offsets, roots, scratch);
    });
}

// `radix` must equal `factor` or be any_odd_prime. Any other pair would lay out the columns for
// one size and transform them with another.
template <Direction d, int radix>
void veks_cDft_FactorStage(Variant v, const Vek32fc* src, auto dst, int factor, int rest, int blocks,
                           const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch) {
    in_precision_of(v, [&]<class Real>() {
        factor_stage<d, Real, radix>(src, dst, factor, rest, blocks, roots, twiddles, scratch);
    });
}

// One block that starts at the source itself. The kernels for a run-time prime have no offset
// list, so they pass this with a count of 1; their caller moves the source pointer for each
// further block.
constexpr i32 only_offset[] = {0};

}  // namespace veks

// The stage kernels under their own names: those of interleaved data, and those of split data, which read a split
// source in the first stage and write a split destination in the last.
// clang-format off
#define VEKS_DFT_PRIME_KERNELS(X, Way, d, radix)                                                                       \
    X(int, veks_cDft##Way##_Prime##radix##_32fc,                                                                       \
      (const Vek32fc* src, int step, Vek32fc* dst, int count, int nOffsets, const i32* offsets),                       \
      (veks_cDft_PrimeStage<d, radix>(v, src, step, dst, radix, count, nOffsets, offsets, nullptr, nullptr), nOffsets)) \
    X(void, veks_crDft##Way##_Prime##radix##_32f,                                                                      \
      (const float* srcRe, const float* srcIm, int step, Vek32fc* dst, int count, int blocks, const i32* offsets),     \
      veks_cDft_PrimeStage<d, radix>(v, Split<const float>{srcRe, srcIm}, step, dst, radix, count, blocks, offsets,    \
                                     nullptr, nullptr))

// The interleaved form takes a number of blocks, while the split form does exactly one. Roots and
// scratch are null because the fixed radices do not read them. The comma in <d, radix> splits the
// body into several macro arguments, so X has to be variadic.
#define VEKS_DFT_FACTOR_KERNEL(X, Way, d, radix)                                                                       \
    X(void, veks_cDft##Way##_Fact##radix##_32fc,                                                                       \
      (const Vek32fc* src, Vek32fc* dst, int rest, int blocks, const Vek32fc* twiddles),                               \
      veks_cDft_FactorStage<d, radix>(v, src, dst, radix, rest, blocks, nullptr, twiddles, nullptr))                   \
    X(void, veks_crDft##Way##_Fact##radix##_32f,                                                                       \
      (const Vek32fc* src, float* dstRe, float* dstIm, int rest, const Vek32fc* twiddles),                             \
      veks_cDft_FactorStage<d, radix>(v, src, SplitData{dstRe, dstIm}, radix, rest, 1, nullptr, twiddles, nullptr))

// Radices 2 and 4 have factor kernels but no prime ones, so these kernels cannot start a plan with
// either. The general factor kernels do one block per call. Where a kernel returns int, the comma
// operator runs the stage first and then yields the count that was passed in. The PrimeFact
// kernels dereference the context at once, so it must not be null.
#define VEKS_DFT_STAGE_KERNELS_ONE_WAY(X, Way, d)                                                                      \
    VEKS_DFT_PRIME_KERNELS(X, Way, d, 3)                                                                               \
    VEKS_DFT_PRIME_KERNELS(X, Way, d, 5)                                                                               \
    X(int, veks_cDft##Way##_Prime_32fc,                                                                                \
      (const Vek32fc* src, int step, Vek32fc* dst, int p, int count, const Vek32fc* roots, Vek32fc* scratch),          \
      (veks_cDft_PrimeStage<d, any_odd_prime>(v, src, step, dst, p, count, 1, only_offset, roots, scratch), count))    \
    X(void, veks_crDft##Way##_Prime_32f,                                                                               \
      (const float* srcRe, const float* srcIm, int step, Vek32fc* dst, int p, int count, const Vek32fc* roots,         \
       Vek32fc* scratch),                                                                                              \
      veks_cDft_PrimeStage<d, any_odd_prime>(v, Split<const float>{srcRe, srcIm}, step, dst, p, count, 1, only_offset, \
                                             roots, scratch))                                                          \
    VEKS_DFT_FACTOR_KERNEL(X, Way, d, 2)                                                                               \
    VEKS_DFT_FACTOR_KERNEL(X, Way, d, 3)                                                                               \
    VEKS_DFT_FACTOR_KERNEL(X, Way, d, 4)                                                                               \
    VEKS_DFT_FACTOR_KERNEL(X, Way, d, 5)                                                                               \
    X(void, veks_cDft##Way##_Fact_32fc,                                                                                \
      (const Vek32fc* src, Vek32fc* dst, int n, int rest, const Vek32fc* roots, const Vek32fc* twiddles,               \
       Vek32fc* scratch),                                                                                              \
      veks_cDft_FactorStage<d, any_odd_prime>(v, src, dst, n, rest, 1, roots, twiddles, scratch))                      \
    X(void, veks_crDft##Way##_Fact_32f,                                                                                \
      (const Vek32fc* src, float* dstRe, float* dstIm, int n, int rest, const Vek32fc* roots,                          \
       const Vek32fc* twiddles, Vek32fc* scratch),                                                                     \
      veks_cDft_FactorStage<d, any_odd_prime>(v, src, SplitData{dstRe, dstIm}, n, rest, 1, roots, twiddles, scratch))  \
    X(void, veks_cDft##Way##_PrimeFact_32fc, (const VekDftCtx_32f* ctx, const Vek32fc* src, Vek32fc* dst, Vek32fc* work), \
      veks_cDft_PrimeFact_32fc<d, InterleavedData>(*ctx, src, dst, work))                                              \
    X(void, veks_crDft##Way##_PrimeFact_32f,                                                                           \
      (const VekDftCtx_32f* ctx, const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, Vek32fc* work),   \
      veks_cDft_PrimeFact_32fc<d, SplitData>(*ctx, Split<const float>{srcRe, srcIm}, SplitData{dstRe, dstIm}, work))

// One list gives name, parameters and body, so what is generated from it by different X cannot
// drift apart. Direction is qualified, but the bodies name SplitData and any_odd_prime plainly: an
// X that expands bodies must be used where the names of veks are visible.
#define VEKS_DFT_STAGE_KERNELS(X)                                        \
    VEKS_DFT_STAGE_KERNELS_ONE_WAY(X, Fwd, veks::Direction::forward)   \
    VEKS_DFT_STAGE_KERNELS_ONE_WAY(X, Inv, veks::Direction::inverse)
// clang-format on

VEKS_DFT_STAGE_KERNELS(VEKS_DECLARE_RETURNING)

namespace veks {

// The kernels below keep to the same pairing as in the in-order stages: radix 3 or 5 with an equal
// factor and null roots and scratch, or any_odd_prime with the real factor, its roots and a
// scratch buffer.
template <Direction d, int radix>
void veks_cDftOutOrd_Columns(Variant v, const Vek32fc* src, Vek32fc* dst, int factor, int count, const Vek32fc* roots,
                             Vek32fc* scratch);
// `first` numbers the block at which the call begins. The kernels of fixed radix pass on a range
// of blocks, and the general one passes its single `block` with a count of 1.
template <Direction d, int radix>
void veks_cDftOutOrd_Stage(Variant v, const Vek32fc* src, Vek32fc* dst, int factor, int stride, int first, int blocks,
                           const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch);

}  // namespace veks

// Those of the out-of-order plan, whose stages twiddle block by block.
// clang-format off
#define VEKS_OUT_OF_ORDER_FACTOR_KERNEL(X, Way, d, radix)                                                              \
    X(void, veks_cDftOutOrd##Way##_Fact##radix##_32fc,                                                                 \
      (const Vek32fc* src, Vek32fc* dst, int stride, int first, int blocks, const Vek32fc* twiddles),                  \
      veks_cDftOutOrd_Stage<d, radix>(v, src, dst, radix, stride, first, blocks, nullptr, twiddles, nullptr))

// Unlike the in-order prime kernels, these take no step or offsets, only a number of columns, and
// return nothing.
#define VEKS_OUT_OF_ORDER_KERNELS_ONE_WAY(X, Way, d)                                                                   \
    X(void, veks_cDftOutOrd##Way##_Prime3_32fc, (const Vek32fc* src, Vek32fc* dst, int columns),                       \
      veks_cDftOutOrd_Columns<d, 3>(v, src, dst, 3, columns, nullptr, nullptr))                                        \
    X(void, veks_cDftOutOrd##Way##_Prime5_32fc, (const Vek32fc* src, Vek32fc* dst, int columns),                       \
      veks_cDftOutOrd_Columns<d, 5>(v, src, dst, 5, columns, nullptr, nullptr))                                        \
    X(void, veks_cDftOutOrd##Way##_Prime_32fc,                                                                         \
      (const Vek32fc* src, Vek32fc* dst, int q, int columns, const Vek32fc* roots, Vek32fc* scratch),                  \
      veks_cDftOutOrd_Columns<d, any_odd_prime>(v, src, dst, q, columns, roots, scratch))                              \
    VEKS_OUT_OF_ORDER_FACTOR_KERNEL(X, Way, d, 2)                                                                      \
    VEKS_OUT_OF_ORDER_FACTOR_KERNEL(X, Way, d, 3)                                                                      \
    VEKS_OUT_OF_ORDER_FACTOR_KERNEL(X, Way, d, 4)                                                                      \
    VEKS_OUT_OF_ORDER_FACTOR_KERNEL(X, Way, d, 5)                                                                      \
    X(void, veks_cDftOutOrd##Way##_Fact_32fc,                                                                          \
      (const Vek32fc* src, Vek32fc* dst, int f, int stride, int block, const Vek32fc* roots, const Vek32fc* twiddles,  \
       Vek32fc* scratch),                                                                                              \
      veks_cDftOutOrd_Stage<d, any_odd_prime>(v, src, dst, f, stride, block, 1, roots, twiddles, scratch))

#define VEKS_OUT_OF_ORDER_KERNELS(X)                                      \
    VEKS_OUT_OF_ORDER_KERNELS_ONE_WAY(X, Fwd, veks::Direction::forward) \
    VEKS_OUT_OF_ORDER_KERNELS_ONE_WAY(X, Inv, veks::Direction::inverse)
// clang-format on

VEKS_OUT_OF_ORDER_KERNELS(VEKS_DECLARE_RETURNING)

namespace veks {

// The parameters keep their roles in both directions, samples before spectra, and only the const
// moves: forward reads the samples, inverse writes them. An inverse kernel, whose own source is
// the spectra, must therefore pass dst before src; left unswapped, the call would not compile, as
// a const float* does not convert to float*. The direction cannot be deduced through conditional_t
// and has to be spelled out.
template <Direction d, int radix>
void veks_rDft_PrimeStage(Variant v, std::conditional_t<d == Direction::forward, const float*, float*> samples,
                          int step, std::conditional_t<d == Direction::forward, float*, const float*> spectra,
                          int factor, int count, int offset_count, const i32* offsets, const Vek32fc* roots,
                          Vek32fc* scratch);
// The same scheme for joining: forward goes from `parts` to `whole`, inverse from `whole` back to
// `parts`, with the arguments swapped by the inverse kernels.
template <Direction d, int radix>
void veks_rDft_FactorStage(Variant v, std::conditional_t<d == Direction::forward, const float*, float*> parts,
                           std::conditional_t<d == Direction::forward, float*, const float*> whole, int factor,
                           int rest, int blocks, const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch);

}  // namespace veks

// Those of an odd number of real values, between samples and Perm spectra. The inverse ones take the spectra first.
// clang-format off
#define VEKS_REAL_DFT_ODD_KERNELS(X, radix)                                                                            \
    X(void, veks_rDftFwd_Prime##radix##_32f,                                                                           \
      (const float* src, int step, float* dst, int groups, int blocks, const i32* offsets),                            \
      veks_rDft_PrimeStage<Direction::forward, radix>(v, src, step, dst, radix, groups, blocks, offsets, nullptr,      \
                                                      nullptr))                                                        \
    X(void, veks_rDftInv_Prime##radix##_32f,                                                                           \
      (const float* src, int step, float* dst, int groups, int blocks, const i32* offsets),                            \
      veks_rDft_PrimeStage<Direction::inverse, radix>(v, dst, step, src, radix, groups, blocks, offsets, nullptr,      \
                                                      nullptr))                                                        \
    X(void, veks_rDftFwd_Fact##radix##_32f, (const float* src, float* dst, int rest, int blocks, const Vek32fc* twiddles), \
      veks_rDft_FactorStage<Direction::forward, radix>(v, src, dst, radix, rest, blocks, nullptr, twiddles, nullptr))  \
    X(void, veks_rDftInv_Fact##radix##_32f, (const float* src, float* dst, int rest, int blocks, const Vek32fc* twiddles), \
      veks_rDft_FactorStage<Direction::inverse, radix>(v, dst, src, radix, rest, blocks, nullptr, twiddles, nullptr))

// There are no kernels for 2 or 4, as the length is odd and so are all its factors. Those for a
// run-time factor handle one block per call, through only_offset in the prime stage and a block
// count of 1 in the factor stage.
#define VEKS_REAL_DFT_STAGE_KERNELS(X)                                                                                 \
    VEKS_REAL_DFT_ODD_KERNELS(X, 3)                                                                                    \
    VEKS_REAL_DFT_ODD_KERNELS(X, 5)                                                                                    \
    X(void, veks_rDftFwd_Prime_32f,                                                                                    \
      (const float* src, int step, float* dst, int q, int groups, const Vek32fc* roots, Vek32fc* scratch),             \
      veks_rDft_PrimeStage<Direction::forward, any_odd_prime>(v, src, step, dst, q, groups, 1, only_offset, roots,     \
                                                              scratch))                                                \
    X(void, veks_rDftInv_Prime_32f,                                                                                    \
      (const float* src, int step, float* dst, int q, int groups, const Vek32fc* roots, Vek32fc* scratch),             \
      veks_rDft_PrimeStage<Direction::inverse, any_odd_prime>(v, dst, step, src, q, groups, 1, only_offset, roots,     \
                                                              scratch))                                                \
    X(void, veks_rDftFwd_Fact_32f,                                                                                     \
      (const float* src, float* dst, int f, int rest, const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch), \
      veks_rDft_FactorStage<Direction::forward, any_odd_prime>(v, src, dst, f, rest, 1, roots, twiddles, scratch))     \
    X(void, veks_rDftInv_Fact_32f,                                                                                     \
      (const float* src, float* dst, int f, int rest, const Vek32fc* roots, const Vek32fc* twiddles, Vek32fc* scratch), \
      veks_rDft_FactorStage<Direction::inverse, any_odd_prime>(v, dst, src, f, rest, 1, roots, twiddles, scratch))
// clang-format on

VEKS_REAL_DFT_STAGE_KERNELS(VEKS_DECLARE_RETURNING)
