// The float DFT from the inside. Its constructor looks at the length once and chooses a strategy.
#pragma once

#include "modem/veks/transform/fft_32f.h"

namespace veks {

enum class DftStrategy {
    small,         // up to 4 points: one butterfly
    power_of_two,  // the FFT
    prime_factor,  // a composite length whose factors are all short: mixed radix
    direct,        // a short prime
    convolution,   // everything else: Bluestein's chirp
};

constexpr int longest_small_dft = 4;
constexpr int longest_direct_dft = 150;
constexpr int longest_direct_real_dft = 180;
constexpr int longest_closed_form = 5;    // longer factors need a table of roots
constexpr int longest_cached_dft = 2000;  // longer transforms are split depth first

// e^(-2 pi j k / len) for every k.
class TabDftBase_32f {
public:
    explicit TabDftBase_32f(i64 len);
    explicit operator bool() const { return roots_ != nullptr; }

    // Of `len` points, which divides the table's length.
    Vek32fc root(i64 k, i64 len) const { return roots_[k * (len_ / len)]; }
    Owned<Vek32fc[]> veks_createTabDftDir_32f(int len) const;

private:
    i64 len_;
    Owned<Vek32fc[]> roots_;
};

// A stage's table holds a row of twiddles for each column, or block; a closed-form factor's rows leave out the leading
// 1. These are the twiddles of inputs 1 .. factor - 1 in row `row`.
constexpr int twiddle_row_length(int factor) { return factor > longest_closed_form ? factor : factor - 1; }

template <class Twiddle>  // Vek32fc, const or not
Twiddle* twiddle_row(Twiddle* table, int factor, int row) {
    return table + (row + 1) * twiddle_row_length(factor) - (factor - 1);
}

// One factor of a mixed-radix plan. Its stage joins `factor` transforms of `rest` points, whose inputs lie `stride`
// apart. The last record has no stage: its transforms are the first pass.
struct VekDftFactor {
    int factor;
    int rest;
    int stride;
    int blocks;                  // how many such transforms one breadth-first pass covers
    const Vek32fc* dirTable;     // the roots of a long factor
    Owned<Vek32fc[]> twiddles;   // a row for each column of the stage
    Owned<Vek32fc[]> own_roots;  // equal factors share the first one's

    int sub_length() const { return factor * rest; }

    int row_length() const { return twiddle_row_length(factor); }
    Vek32fc* row(int column) const { return twiddle_row(twiddles.get(), factor, column); }
};

}  // namespace veks

struct VekDftCtx_32f : veks::FloatContext {
    int len;
    veks::DftStrategy strategy;

    veks::Owned<VekFftCtx_32f> fftPow2;
    veks::Owned<Vek32fc[]> dirTable;

    veks::Owned<Vek32fc[]> chirp;       // e^(-pi j k^2 / len)
    veks::Owned<Vek32fc[]> convFilter;  // the spectrum of its conjugate, divided by the FFT's length
    veks::Owned<VekFftCtx_32f> fftConv;

    // For an even number of real values, whose strategy is that of half as many complex ones.
    veks::Owned<Vek32fc[]> fwdRec, invRec;

    bool outOfOrder;              // asks for a plan whose stages leave their outputs where they fall; only long ones do
    int lastStage;                // the number of factors, less 2
    veks::Owned<i32[]> digitRev;  // where the inputs of each innermost transform start
    veks::VekDftFactor factors[20];  // 3^20 is beyond an int

    int length() const { return len; }
};

namespace veks {

// `head` has the kind dft_32fc, dft_split_32f, dft_real_32f or dft_out_of_order.
Status create_context(Owned<VekDftCtx_32f>& result, const TransformContext& head, int len);

// These check nothing; `work` is aligned. Each normalises as its context says.
template <Direction d, class Data>
void run_dft(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, u8* work);

// Between real values and their spectrum in the Perm layout.
template <Direction d>
void run_real_dft(const VekDftCtx_32f& ctx, const float* src, float* dst, u8* work);

// The strategies. Each takes the length of its own complex transform, sets bufSize, and does not normalise.

// Whether len is composite with short factors; if so they are left in the context.
bool testDftPrimeFact(VekDftCtx_32f& ctx, int len);
Status veks_initDftPrimeFact_32f(VekDftCtx_32f& ctx, int len, const TabDftBase_32f& base);
template <Direction d, class Data>
void veks_cDft_PrimeFact_32fc(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, Vek32fc* work);
template <Direction d>
void veks_rDft_PrimeFact_32f(const VekDftCtx_32f& ctx, const float* src, float* dst, Vek32fc* work);
template <Direction d>
void veks_cDft_OutOrd_32fc(const VekDftCtx_32f& ctx, const Vek32fc* src, Vek32fc* dst, Vek32fc* scratch);

// len is odd, and `work` holds len - 1 floats.
template <Direction d>
void veks_rDft_Dir_32f(Variant v, const float* src, float* dst, int len, const Vek32fc* roots, Vek32fc* work);

// The signal may lie at the start of `work`.
Status veks_initDftConv_32f(VekDftCtx_32f& ctx, int len);
template <Direction d, class Data>
void veks_cDft_Conv_32fc(const VekDftCtx_32f& ctx, Source<Data> src, Data dst, int len, Vek32fc* work);
// An odd number of real values, to and from Perm; the source may be the destination.
template <Direction d>
void veks_rDft_Conv_32f(const VekDftCtx_32f& ctx, const float* src, float* dst, Vek32fc* work);

}  // namespace veks

// The direct and Bluestein kernels under their own names: `dir` is forward above 0 for the direct kernels and from 0
// for Bluestein's, back otherwise. `buffer` is aligned and holds the context's buffer size, less the 16 bytes of its
// alignment.
// clang-format off
#define VEKS_EITHER_WAY(dir, call, arguments) \
    ((dir) >= 0 ? call<veks::Direction::forward> arguments : call<veks::Direction::inverse> arguments)
#define VEKS_DIRECT_WAY(dir, call, arguments) \
    ((dir) > 0 ? call<veks::Direction::forward> arguments : call<veks::Direction::inverse> arguments)
#define VEKS_DFT_KERNELS(X)                                                                                            \
    X(void, veks_cDft_Dir_32fc, (const Vek32fc* src, Vek32fc* dst, int len, int dir, const Vek32fc* roots, u8* buffer), \
      VEKS_DIRECT_WAY(dir, veks_cDft_Dir_32fc, (v, src, dst, len, roots, view_as<Vek32fc>(buffer))))                     \
    X(void, veks_cDft_Dir_32f,                                                                                         \
      (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, int len, int dir, const Vek32fc* roots,     \
       u8* buffer),                                                                                                    \
      VEKS_DIRECT_WAY(dir, veks_cDft_Dir_32fc, (v, Split<const float>{srcRe, srcIm}, SplitData{dstRe, dstIm}, len,     \
                                               roots, view_as<Vek32fc>(buffer))))                                       \
    X(void, veks_rDftFwd_Dir_32f, (const float* src, float* dst, int len, const Vek32fc* roots, u8* buffer),           \
      veks_rDft_Dir_32f<Direction::forward>(v, src, dst, len, roots, view_as<Vek32fc>(buffer)))                        \
    X(void, veks_rDftInv_Dir_32f, (const float* src, float* dst, int len, const Vek32fc* roots, u8* buffer),           \
      veks_rDft_Dir_32f<Direction::inverse>(v, src, dst, len, roots, view_as<Vek32fc>(buffer)))                        \
    X(VekStatusCode, veks_cDft_Conv_32fc,                                                                              \
      (const VekDftCtx_32f* ctx, const Vek32fc* src, Vek32fc* dst, int len, int dir, u8* buffer),                      \
      (VEKS_EITHER_WAY(dir, veks_cDft_Conv_32fc, (*ctx, src, dst, len, view_as<Vek32fc>(buffer))), Status::ok))          \
    X(VekStatusCode, veks_cDft_Conv_32f,                                                                               \
      (const VekDftCtx_32f* ctx, const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, int dir,          \
       u8* buffer),                                                                                                    \
      (VEKS_EITHER_WAY(dir, veks_cDft_Conv_32fc, (*ctx, Split<const float>{srcRe, srcIm}, SplitData{dstRe, dstIm},     \
                                                 ctx->len, view_as<Vek32fc>(buffer))), Status::ok))                      \
    X(VekStatusCode, veks_rDftFwd_Conv_32f, (const VekDftCtx_32f* ctx, const float* src, float* dst, u8* buffer),       \
      (veks_rDft_Conv_32f<Direction::forward>(*ctx, src, dst, view_as<Vek32fc>(buffer)), Status::ok))                  \
    X(VekStatusCode, veks_rDftInv_Conv_32f, (const VekDftCtx_32f* ctx, const float* src, float* dst, u8* buffer),       \
      (veks_rDft_Conv_32f<Direction::inverse>(*ctx, src, dst, view_as<Vek32fc>(buffer)), Status::ok))
// clang-format on

VEKS_DFT_KERNELS(VEKS_DECLARE_RETURNING)
