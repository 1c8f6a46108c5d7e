// The split, real and out-of-order transforms against the defining sum, in floats and in 16 bits; the small kernels
// against their steps, bit for bit.
#include "modem/veks/transform/bit_reverse.h"
#include "modem/veks/transform/dft_32f.h"
#include "tests/veks/transform_check.h"

namespace test {
namespace {

// Drives the transforms through one flat-array signature, so that a single check() can cover
// split, interleaved and packed real layouts in floats and in 16-bit integers. A Family joins the
// context functions of a transform to its forward and inverse pairs, picked for the variant v
// under test. check() feeds noise through both directions, decode() turns either side into plain
// complex values, and transform_error() measures how far they disagree. The later tests use the
// same families to compare small kernels bit for bit, undo digit reversal, and pin buffer sizes
// and refusals; bit reversal is tested on its kernels directly.
class Layouts : public VariantTest {};
IN_EVERY_VARIANT(Layouts);

// The order matters to whoever reads a failure: the trace prints the form as a number, so "form 3"
// means ccs.
enum Form { split, perm, pack, ccs, interleaved };
constexpr VekFftNormFlag unscaled = VekFftNormFlag::none;
constexpr VekAlgHint no_hint = VekAlgHint::none;

// Every transform seen alike: from one flat array to another, with split data as two halves.
template <class T>
using Flat = std::function<Status(const T* src, T* dst, int len, const void* ctx, int sf, u8* buffer)>;

// Takes routines with one source and one destination pointer. Element is deduced from the routine
// and may be a complex type, while T is named by the caller, so the casts let a plain array of T
// stand for interleaved pairs. The length goes unused because the context already fixes it.
template <class T, class Element, class Context, class... Rest>
Flat<T> flat(Status (*routine)(const Element*, Element*, const Context*, Rest...)) {
    return [=](const T* src, T* dst, int, const void* ctx, [[maybe_unused]] int sf, u8* buffer) {
        const auto run = std::bind_front(routine, reinterpret_cast<const Element*>(src),
                                         reinterpret_cast<Element*>(dst), static_cast<const Context*>(ctx));
        // Integer routines take a scale factor ahead of the buffer and float routines do not, so
        // the branch must be settled at compile time: the other call would not match the
        // signature.
        if constexpr (std::integral<T>)
            return run(sf, buffer);
        else
            return run(buffer);
    };
}

// Takes split routines, told from the overload above by their second parameter, which points to
// const data. The real half starts at 0 and the imaginary half at len, so len must be the true
// transform length or the halves overlap.
template <class T, class Context, class... Rest>
Flat<T> flat(Status (*routine)(const T*, const T*, T*, T*, const Context*, Rest...)) {
    return [=](const T* src, T* dst, int len, const void* ctx, [[maybe_unused]] int sf, u8* buffer) {
        // A null destination stays null for both halves. Adding len to it would hand the routine a
        // bogus non-null imaginary pointer in the refusal tests.
        const auto run =
            std::bind_front(routine, src, src + len, dst, dst ? dst + len : dst, static_cast<const Context*>(ctx));
        if constexpr (std::integral<T>)
            return run(sf, buffer);
        else
            return run(buffer);
    };
}

// The size passed to init is an order for the FFT families and a length for the DFT families;
// callers that need both pass them separately.
template <class T, class Context>
struct Family {
    struct Pair {
        Form form;
        Flat<T> there, back;
    };

    Status (*init)(Context**, int, VekFftNormFlag, VekAlgHint);
    Status (*free)(Context*);
    Status (*buffer_size)(const Context*, int*);
    std::vector<Pair> pairs;

    // The result owns the context and releases it through the family's own free. If init fails,
    // the expectation is recorded and the null pointer is never passed to free.
    auto make(int size, VekFftNormFlag flag = unscaled, VekAlgHint hint = no_hint) const {
        Context* ctx = nullptr;
        EXPECT_EQ(init(&ctx, size, flag, hint), Status::ok);
        return std::unique_ptr<Context, Status (*)(Context*)>(ctx, free);
    }

    int bytes(const Context* ctx) const {
        int size = 0;
        EXPECT_EQ(buffer_size(ctx, &size), Status::ok);
        return size;
    }
    // The temporary context lives until the end of the full expression, so it is still valid while
    // its size is asked for.
    int bytes(int size) const { return bytes(make(size).get()); }
};

// clang-format off
#define CONTEXT(F, tag) OF(v, veks##F##InitAlloc_##tag), OF(v, veks##F##Free_##tag), OF(v, veks##F##GetBufSize_##tag)
// The forward routine comes first and the inverse second, which is the order of there and back in
// Pair.
#define PAIR(form, T, F, there, back) {form, flat<T>(OF(v, veks##F##Fwd_##there)), flat<T>(OF(v, veks##F##Inv_##back))}
#define COMPLEX_FAMILY(name, form, T, Context, F, context_tag, tag) \
    Family<T, Context> name(Variant v) { return {CONTEXT(F, context_tag), {PAIR(form, T, F, CToC_##tag, CToC_##tag)}}; }
// The order of the pairs is relied on elsewhere: pairs[0] is taken to be Perm by the rounding and
// small-kernel tests, and pairs.back() is CCS in the refusal tests.
#define REAL_FAMILY(name, T, Context, F, context_tag, tag)                          \
    Family<T, Context> name(Variant v) {                                            \
        return {CONTEXT(F, context_tag), {PAIR(perm, T, F, RToPerm_##tag, PermToR_##tag), \
                                          PAIR(pack, T, F, RToPack_##tag, PackToR_##tag), \
                                          PAIR(ccs, T, F, RToCCS_##tag, CCSToR_##tag)}};  \
    }

// Families over the same data type may share a C++ context type, such as split_fft and real_fft.
// That lets one function pointer list hold several of them, and lets a context of one be offered
// to another.
COMPLEX_FAMILY(split_fft,     split,       float, VekFftCtx_32f, FFT,       C_32f,  32f)
COMPLEX_FAMILY(split_dft,     split,       float, VekDftCtx_32f, DFT,       C_32f,  32f)
COMPLEX_FAMILY(out_of_order,  interleaved, float, VekDftCtx_32f, DFTOutOrd, C_32fc, 32fc)
COMPLEX_FAMILY(split_fft_16s, split,       i16,   VekFftCtx_16s, FFT,       C_16s,  16s_Sfs)
COMPLEX_FAMILY(fft_16sc,      interleaved, i16,   VekFftCtx_16s, FFT,       C_16sc, 16sc_Sfs)
COMPLEX_FAMILY(split_dft_16s, split,       i16,   VekDftCtx_16s, DFT,       C_16s,  16s_Sfs)
REAL_FAMILY(real_fft,     float, VekFftCtx_32f, FFT, R_32f, 32f)
REAL_FAMILY(real_dft,     float, VekDftCtx_32f, DFT, R_32f, 32f)
REAL_FAMILY(real_fft_16s, i16,   VekFftCtx_16s, FFT, R_16s, 16s_Sfs)
REAL_FAMILY(real_dft_16s, i16,   VekDftCtx_16s, DFT, R_16s, 16s_Sfs)
// clang-format on

bool is_real(Form form) { return form != split && form != interleaved; }

// Counts scalars, not complex values. A CCS spectrum holds len / 2 + 1 complex bins, so 8 real
// values become 10 and 7 become 8; the other real forms keep len values in both directions.
int stored_length(Form form, bool spectrum, int len) {
    return !is_real(form) ? 2 * len : spectrum && form == ccs ? len / 2 * 2 + 2 : len;
}

// All the values that an array stands for.
template <class T>
Numbers decode(const std::vector<T>& x, Form form, bool spectrum, int len) {
    Numbers z(len);
    for (int k = 0; k < len; ++k) {
        // Where the real part of bin k sits. For 8 points, bin 1 is at 2 in Perm and CCS but at 1
        // in Pack, which has no slot beside bin 0. Perm of odd length has no middle bin to store
        // there either, so it matches Pack. The middle bin 4 is real and sits at 1 in Perm, 7 in
        // Pack and 8 in CCS. Bins above the middle are conjugates of entries already filled, since
        // len - k is below k.
        const int re = 2 * k - (form == pack || (form == perm && len % 2 == 1));
        if (form == split)
            z[k] = Number(x[k], x[len + k]);
        else if (form == interleaved)
            z[k] = Number(x[2 * k], x[2 * k + 1]);
        else if (!spectrum || k == 0)
            z[k] = x[k];
        else if (2 * k == len)
            z[k] = x[form == perm ? 1 : re];
        else
            z[k] = 2 * k < len ? Number(x[re], x[re + 1]) : std::conj(z[len - k]);
    }
    return z;
}

// Both directions on noise: out of place with a misaligned buffer of the exact size, and in place without one.
template <class T, class Context>
void check(const Family<T, Context>& family, int size, int len, VekFftNormFlag flag, Random& random,
           VekAlgHint hint = no_hint) {
    // Integer noise grows in an unscaled sum by about the square root of the length, so the peak
    // has to leave headroom in 16 bits.
    constexpr int peak = 1000;
    const auto ctx = family.make(size, flag, hint);
    // The extra byte makes the pointer passed below odd while leaving exactly the reported number
    // of bytes behind it. It also keeps that pointer valid when the reported size is 0.
    std::vector<u8> buffer(1 + family.bytes(ctx.get()));
    // Half the whole part of the base-2 logarithm: 1024 points give 10 / 2 = 5, a division by 32,
    // which is the square root of 1024.
    const int sf = std::integral<T> ? (std::bit_width(unsigned(len)) - 1) / 2 : 0;
    for (const auto& [form, there, back] : family.pairs) {
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "length " << len << ", form " << form << ", sign " << sign);
            const Flat<T>& run = sign == forward ? there : back;
            // For an inverse CCS transform the noise also fills the imaginary slots of bin 0 and
            // of an even length's middle bin. decode() skips those slots, so the routine has to
            // ignore them too.
            const std::vector<T> src = noise<T>(random, stored_length(form, sign == inverse, len), peak);
            // The destination starts at 1 rather than 0, so a slot that the routine forgets to
            // write does not pass for a computed zero.
            std::vector<T> dst(stored_length(form, sign == forward, len), 1), in_place = src;
            ASSERT_EQ(run(src.data(), dst.data(), len, ctx.get(), sf, buffer.data() + 1), Status::ok);
            EXPECT_LE(transform_error(decode(src, form, sign == inverse, len), decode(dst, form, sign == forward, len),
                                      sign, flag, sf),
                      std::integral<T> ? 1 : float_tolerance(len, 2 * peak, sign, flag));
            // Slot 1 is the imaginary part of bin 0. The last slot is the imaginary part of the
            // middle bin for even lengths alone; for 7 points it belongs to bin 3 and may hold
            // anything.
            if (form == ccs && sign == forward) {
                EXPECT_TRUE(dst[1] == 0 && (len % 2 == 1 || dst.back() == 0));
            }

            // CCS needs more room on its spectrum side, so the shared array must fit the larger of
            // the two: 10 values for 8 points. It is cut to the output's length before the
            // comparison, which demands identical bits, not merely close values.
            in_place.resize(std::max(src.size(), dst.size()));
            ASSERT_EQ(run(in_place.data(), in_place.data(), len, ctx.get(), sf, nullptr), Status::ok);
            in_place.resize(dst.size());
            EXPECT_TRUE(in_place == dst);
            // Going back returns the signal only from a scaled forward transform; unscaled it
            // would come back len times too large, and 16-bit rounding loses too much to compare.
            if (sign == inverse || std::integral<T> || flag == unscaled) continue;

            // Of a long transform only some bins were checked; the way back needs them all.
            ASSERT_EQ(back(dst.data(), dst.data(), len, ctx.get(), 0, nullptr), Status::ok);
            EXPECT_TRUE(
                std::equal(src.begin(), src.end(), dst.begin(), [](T a, T b) { return std::abs(a - b) < 0.01; }));
        }
    }
}

// Short transforms try every normalisation; long ones take turns at those that return the signal.
void check_with_flags(const auto& family, int size, int len, Random& random) {
    for (int i = 0; i < 4; ++i) {
        // Above 64 points one flag is tried, at index 1, 2 or 3 and never 0: size 8 takes index 3
        // and size 9 takes index 1. Size is the order for an FFT, so neighbouring orders differ in
        // flag.
        if (len <= 64 || i == 1 + size % 3) check(family, size, len, norm_flags[i], random);
    }
}

TEST_P(Layouts, SplitFftAgreesWithTheSum) {
    for (int order = 0; order <= 16; ++order) check_with_flags(split_fft(v), order, 1 << order, random);
    if (v == w7) check_with_flags(split_fft(v), 19, 1 << 19, random);  // its panels end in a radix-2 pass
}

TEST_P(Layouts, RealFftAgreesWithTheSum) {
    for (int order = 0; order <= 14; ++order) check_with_flags(real_fft(v), order, 1 << order, random);
    if (v == w7) {
        for (const int order : {16, 17}) check_with_flags(real_fft(v), order, 1 << order, random);
    }
}

TEST_P(Layouts, DftsAgreeWithTheSum) {
    // A mix of primes such as 149, 151, 179 and 181, twice a prime as in 298 and 302, pure powers
    // such as 6561 = 3^8 and 2209 = 47^2, and products of several factors such as 4004 = 4 * 7 *
    // 11 * 13. Lengths 1 to 32 are added without gaps.
    std::vector lengths = {45,  49,  147, 149,  151,  179,  181,  225,  298,
                           300, 302, 453, 2001, 2025, 3000, 4004, 6561, 47 * 47};
    for (int len = 1; len <= 32; ++len) lengths.push_back(len);
    for (const int len : lengths) {
        check_with_flags(split_dft(v), len, len, random);
        check_with_flags(real_dft(v), len, len, random);
        // check() reads interleaved spectra in natural order, so this family can be checked here
        // just for lengths whose bins are not reversed. The digit-reversed lengths, from 2016 up,
        // have their own test below.
        if (len <= 2000) check_with_flags(out_of_order(v), len, len, random);
    }
}

TEST_P(Layouts, SixteenBitFormsAgreeWithTheSum) {
    for (int order = 0; order <= 11; ++order) {
        for (const VekAlgHint hint : {VekAlgHint::fast, VekAlgHint::accurate}) {
            // The two hints walk the flags in opposite directions: at order 1 fast takes index 1
            // and accurate takes index 2. They never share a flag at one order, and over four
            // orders each hint meets all four.
            const VekFftNormFlag flag = norm_flags[hint == VekAlgHint::fast ? order % 4 : 3 - order % 4];
            for (const auto family : {split_fft_16s, fft_16sc, real_fft_16s})
                check(family(v), order, 1 << order, flag, random, hint);
        }
    }
    for (const int len : {1, 2, 3, 4, 5, 6, 16, 45, 151, 181, 302}) {
        for (const auto family : {split_dft_16s, real_dft_16s}) check_with_flags(family(v), len, len, random);
    }
}

TEST_P(Layouts, TheIntegerPathRoundsHalvesUpAndTheFloatPathToEven) {
    const auto family = real_fft_16s(v);
    // Perm input {1, 0, 0, 0} is a lone bin 0, so each of the four outputs is 1 before scaling. A
    // scale factor of 1 halves it to 0.5, a tie that becomes 1 when halves round up and 0 when
    // they round to even.
    for (const auto& [hint, half] : {std::pair{no_hint, i16{1}}, {VekAlgHint::accurate, i16{0}}}) {
        std::vector<i16> x = {1, 0, 0, 0};
        family.pairs[0].back(x.data(), x.data(), 4, family.make(2, unscaled, hint).get(), 1, nullptr);
        EXPECT_EQ(x, std::vector<i16>(4, half));
    }
}

// Floats with all their bits in use, unlike noise<float>, whose sums are exact.
std::vector<float> fractions(Random& random, int count) {
    std::uniform_real_distribution<float> uniform(-1000, 1000);
    std::vector<float> x(count);
    for (float& value : x) value = uniform(random);
    return x;
}

// The small kernels step by step as they are specified, in the precision `R` of a variant: the factor scales the first
// level's sums and differences, and px and m6 store the halves of an 8-point split transform as floats.
template <class R>
struct SmallKernels {
    struct Z {
        R re, im;
        Z operator+(Z b) const { return {re + b.re, im + b.im}; }
        Z operator-(Z b) const { return {re - b.re, im - b.im}; }
    };
    static Z times(R f, Z z) { return {f * z.re, f * z.im}; }
    // Drops the bits beyond float, as a store to memory does. It changes nothing when R is already
    // float.
    static Z rounded(Z z) { return {static_cast<float>(z.re), static_cast<float>(z.im)}; }

    Sign sign;
    R f;

    // c - i d going forward, c + i d going back: output 1 of four.
    Z second(Z c, Z d) const { return sign == forward ? Z{c.re + d.im, c.im - d.re} : Z{c.re - d.im, c.im + d.re}; }

    // s is minus the sine of 60 degrees, so the forward output 1 is t + i * scaled and output 2 is
    // t - i * scaled; going back swaps them. The constants are float literals on purpose of the
    // comparison: a wider R must still see their float-rounded values.
    std::array<Z, 3> three(Z x0, Z x1, Z x2) const {
        constexpr R c = -0.5f, s = -0.866025388240814208984375f;
        const Z a = times(f, x0), sum = times(f, x1 + x2), difference = times(f, x1 - x2);
        const Z t = a + times(c, sum), scaled = times(s, difference);
        const Z one = sign == forward ? Z{t.re - scaled.im, t.im + scaled.re} : Z{t.re + scaled.im, t.im - scaled.re};
        const Z two = sign == forward ? Z{t.re + scaled.im, t.im - scaled.re} : Z{t.re - scaled.im, t.im + scaled.re};
        return {a + sum, one, two};
    }

    std::array<Z, 4> four(Z x0, Z x1, Z x2, Z x3) const {
        // The factor multiplies the sums and differences, not the inputs or the outputs. Each
        // placement rounds differently, so moving it would break the exact comparison. Output 3 is
        // output 1 with d negated.
        const Z a = times(f, x0 + x2), b = times(f, x1 + x3), c = times(f, x0 - x2), d = times(f, x1 - x3);
        return {a + b, second(c, d), a - b, second(c, {-d.re, -d.im})};
    }

    // Splits into even and odd samples, transforms each half by four(), then joins them with a
    // butterfly. The factor is already applied inside four() and must not be applied again.
    std::array<Z, 8> eight(const Z* x, bool stores_halves) const {
        auto e = four(x[0], x[2], x[4], x[6]), o = four(x[1], x[3], x[5], x[7]);
        // With R wider than float this rounding is visible in the last bits of the result, so it
        // has to come before the twiddles.
        for (int k = 0; stores_halves && k < 4; ++k) e[k] = rounded(e[k]), o[k] = rounded(o[k]);
        constexpr R s = 0.70710677f;
        const bool fwd = sign == forward;
        // The odd half times its twiddles. Going forward these are 1, s(1 - i), -i and -s(1 + i),
        // and going back their conjugates. They are written out as sums because a general complex
        // product would round differently.
        const Z t[] = {o[0],
                       fwd ? Z{s * (o[1].re + o[1].im), s * (o[1].im - o[1].re)}
                           : Z{s * (o[1].re - o[1].im), s * (o[1].re + o[1].im)},
                       fwd ? Z{o[2].im, -o[2].re} : Z{-o[2].im, o[2].re},
                       fwd ? Z{-s * (o[3].re - o[3].im), -s * (o[3].re + o[3].im)}
                           : Z{-s * (o[3].re + o[3].im), -s * (o[3].im - o[3].re)}};
        std::array<Z, 8> y;
        for (int k = 0; k < 4; ++k) y[k] = e[k] + t[k], y[k + 4] = e[k] - t[k];
        return y;
    }

    // From Perm (R0, R4, Re1, Im1, ...) to eight real values.
    std::array<R, 8> real_eight(const float* p) const {
        // Bins 5 to 7 are conjugates of bins 3 to 1 and are not stored, hence the doublings; t is
        // the square root of 2, a doubled twiddle. Outputs k and k + 4 differ in the sign of the
        // odd bins' share. With p[0] = 1, the rest 0 and f = 1, g and d are 1 and all eight
        // outputs are 1.
        constexpr R t = 1.4142135f;
        const R g = f * (R{p[0]} + p[1]), h = f * (2 * R{p[4]}), d = f * (R{p[0]} - p[1]), l = f * (2 * R{p[5]});
        const R a = f * (R{p[2]} - p[6]), b = f * (R{p[3]} + p[7]), dd = f * (R{p[2]} + p[6]),
                ff = f * (R{p[3]} - p[7]);
        const R pp = t * (a - b), q = -t * (a + b);
        return {g + h + 2 * dd, d - l + pp, g - h - 2 * ff, d + l + q,
                g + h - 2 * dd, d - l - pp, g - h + 2 * ff, d + l - q};
    }

    // From real values to Perm, unscaled.
    static std::array<R, 4> forward_four(const float* x) {
        // One operand is widened to R first, so the addition itself runs in R and not in float.
        // For {1, 2, 3, 4}, even is 4 and odd is 6, giving {10, -2, -2, 2}: bins 0 and 2, then the
        // real and imaginary parts of bin 1.
        const R even = R{x[0]} + x[2], odd = R{x[1]} + x[3];
        return {even + odd, even - odd, R{x[0]} - x[2], R{x[3]} - x[1]};
    }

    static std::array<R, 8> forward_eight(const float* x) {
        constexpr R c = 0.70710677f;
        // Differences of samples four apart feed bins 1 and 3, and the sums feed bins 0, 2 and 4.
        // Bins 1 and 3 use the same two products with c and differ in signs. The brackets in the
        // result fix the order of the additions and so the last bits.
        const R a = R{x[0]} - x[4], b = R{x[2]} - x[6], u = R{x[1]} - x[5], v = R{x[3]} - x[7];
        const R s04 = R{x[0]} + x[4], s26 = R{x[2]} + x[6], s15 = R{x[1]} + x[5], s37 = R{x[3]} + x[7];
        return {(s04 + s26) + (s15 + s37),
                (s04 + s26) - (s15 + s37),
                a + c * (u - v),
                -c * (u + v) - b,
                s04 - s26,
                s37 - s15,
                a - c * (u - v),
                -c * (u + v) + b};
    }

    std::array<R, 4> real_four(const float* p) const {
        // Bin 3 is the conjugate of bin 1, hence the doubled parts. The forward example {10, -2,
        // -2, 2} gives g = 8, h = 12, re = -4 and im = 4 with f = 1, so the result is {4, 8, 12,
        // 16}, four times the original signal.
        const R g = f * (R{p[0]} + p[1]), h = f * (R{p[0]} - p[1]), re = f * (2 * R{p[2]}), im = f * (2 * R{p[3]});
        return {g + re, h - im, g - re, h + im};
    }
};

template <class R>
std::vector<float> small_split(const SmallKernels<R>& kernels, const std::vector<float>& x, bool stores_halves) {
    const int len = x.size() / 2;
    using Z = typename SmallKernels<R>::Z;
    std::vector<Z> z(len);
    for (int i = 0; i < len; ++i) z[i] = {x[i], x[len + i]};
    std::vector<Z> y(len);
    // Lengths 3, 4 and 8 have steps here; another length would leave y at zero and fail the
    // comparison.
    if (len == 3) std::ranges::copy(kernels.three(z[0], z[1], z[2]), y.begin());
    if (len == 4) std::ranges::copy(kernels.four(z[0], z[1], z[2], z[3]), y.begin());
    if (len == 8) std::ranges::copy(kernels.eight(z.data(), stores_halves), y.begin());
    std::vector<float> result(2 * len);
    // The results are narrowed to float here, after the last addition in R.
    for (int i = 0; i < len; ++i) result[i] = y[i].re, result[len + i] = y[i].im;
    return result;
}

TEST_P(Layouts, SmallKernelsFollowTheirSteps) {
    // Passes a value whose type alone matters: the generic lambda reads R from it, so one body
    // serves both precisions. Both instances must return the same type for the conditional to
    // compile.
    const auto in_precision = [](bool extended, const auto& body) { return extended ? body(Real{}) : body(float{}); };
    const bool extended = !veks::has_hzb(v);
    for (const VekFftNormFlag flag : {unscaled, VekFftNormFlag::both_by_sqrt_n}) {
        for (const Sign sign : {forward, inverse}) {
            SCOPED_TRACE(testing::Message() << "flag " << k41::raw(flag) << ", sign " << sign);
            const auto run = [&](const auto& family, int size, int len, const std::vector<float>& x) {
                const auto ctx = family.make(size, flag);
                std::vector<float> y(x.size());
                const auto& pair = family.pairs[0];
                (sign == forward ? pair.there : pair.back)(x.data(), y.data(), len, ctx.get(), 0, nullptr);
                // Hands back the factor that the context really used, so the expected steps
                // multiply by the same bits and not by a recomputed square root. It is copied out
                // before the context is freed.
                return std::pair{y, flag == unscaled ? 1 : ctx->normFactor};
            };
            for (const int order : {2, 3}) {
                const int len = 1 << order;
                const auto x = fractions(random, 2 * len);
                const auto [y, f] = run(split_fft(v), order, len, x);
                EXPECT_TRUE(y == in_precision(extended,
                                              [&]<class R>(R) {
                                                  return small_split(SmallKernels<R>{sign, f}, x, true);
                                              }))
                    << len << " points";
                if (sign == forward) {
                    // forward_four() and forward_eight() apply no factor, so the real forward
                    // kernels can be compared in the unscaled case alone.
                    if (flag != unscaled) continue;
                    const auto samples = fractions(random, len);
                    const auto [spectrum, unused] = run(real_fft(v), order, len, samples);
                    EXPECT_TRUE(std::ranges::equal(
                        spectrum, in_precision(extended,
                                               [&]<class R>(R) {
                                                   std::vector<float> expected;
                                                   if (len == 4)
                                                       std::ranges::copy(SmallKernels<R>::forward_four(samples.data()),
                                                                         std::back_inserter(expected));
                                                   if (len == 8)
                                                       std::ranges::copy(SmallKernels<R>::forward_eight(samples.data()),
                                                                         std::back_inserter(expected));
                                                   return expected;
                                               })))
                        << len << " real points";
                    continue;
                }

                // Any len floats form a valid Perm spectrum of an even length, since that layout
                // has no redundant slots, so plain noise will do.
                const auto spectrum = fractions(random, len);
                const auto [samples, real_f] = run(real_fft(v), order, len, spectrum);
                EXPECT_TRUE(std::ranges::equal(
                    samples, in_precision(extended,
                                          [&]<class R>(R) {
                                              const SmallKernels<R> kernels{inverse, real_f};
                                              // Appending to a vector of floats rounds each value
                                              // of R once, as the kernel's final store does.
                                              std::vector<float> expected;
                                              if (len == 4)
                                                  std::ranges::copy(kernels.real_four(spectrum.data()),
                                                                    std::back_inserter(expected));
                                              if (len == 8)
                                                  std::ranges::copy(kernels.real_eight(spectrum.data()),
                                                                    std::back_inserter(expected));
                                              return expected;
                                          })))
                    << len << " real points";
            }
            for (const int len : {3, 4}) {  // the DFT's, in extended precision in every variant
                const auto x = fractions(random, 2 * len);
                const auto [y, f] = run(split_dft(v), len, len, x);
                EXPECT_TRUE(y == small_split(SmallKernels<Real>{sign, f}, x, false)) << len << " DFT points";
            }
        }
    }
}

TEST_P(Layouts, OutOfOrderSpectraHaveTheirDigitsReversed) {
    const auto family = out_of_order(v);
    // Each list is the order in which the digits are taken, so a reordering with the same product
    // would describe another permutation. The lengths are 2016, 2025, 2044, 2159 and 6144.
    const std::vector<int> plans[] = {
        {2, 4, 4, 3, 3, 7}, {3, 3, 3, 3, 5, 5}, {4, 7, 73}, {17, 127}, {2, 4, 4, 4, 4, 4, 3}};
    for (const auto& factors : plans) {
        int len = 1;
        for (const int factor : factors) len *= factor;
        const VekFftNormFlag flag = VekFftNormFlag::both_by_sqrt_n;
        const auto ctx = family.make(len, flag);
        const auto signal = noise<float>(random, 2 * len, 1000);
        std::vector<float> spectrum(2 * len), again = signal;
        family.pairs[0].there(signal.data(), spectrum.data(), len, ctx.get(), 0, nullptr);
        Numbers in_order(len);
        for (int place = 0; place < len; ++place) {
            int bin = 0, digits = place;
            // The first factor's digit is the lowest in the place and ends up the highest in the
            // bin. With factors {17, 127}, place 1 has digits 1 and 0 and holds bin 1 * 127 + 0 =
            // 127, while place 17 has digits 0 and 1 and holds bin 1.
            for (const int factor : factors) bin = bin * factor + digits % factor, digits /= factor;
            in_order[bin] = Number(spectrum[2 * place], spectrum[2 * place + 1]);
        }
        EXPECT_LE(transform_error(decode(signal, interleaved, false, len), in_order, forward, flag),
                  float_tolerance(len, 1000, forward, flag))
            << len;
        family.pairs[0].there(again.data(), again.data(), len, ctx.get(), 0, nullptr);
        EXPECT_TRUE(again == spectrum);
        // The inverse takes the spectrum as the forward transform left it, without reordering, and
        // with this flag returns the signal at its own scale. The in-place run comes last because
        // it overwrites the spectrum.
        family.pairs[0].back(spectrum.data(), again.data(), len, ctx.get(), 0, nullptr);
        EXPECT_LT(distance(numbers(again), numbers(signal)), 0.01) << len;
        family.pairs[0].back(spectrum.data(), spectrum.data(), len, ctx.get(), 0, nullptr);
        EXPECT_TRUE(again == spectrum);
    }
}

TEST_P(Layouts, BufferSizesTellTheStrategy) {
    // The first number of a case is what make() takes: 5 means 32 points for an FFT and 5 points
    // for a DFT. The byte counts must match exactly, and 0 means that no work buffer is asked for.
    const auto expect = [](const auto& family, std::initializer_list<std::pair<int, int>> cases) {
        for (const auto& [size, bytes] : cases) EXPECT_EQ(family.bytes(size), bytes) << size;
    };
    expect(split_fft(v), {{3, 0}, {5, veks::has_hzb(v) ? 272 : 0}});
    expect(split_dft(v), {{4, 0}, {5, 56}, {12, 112}});
    expect(real_dft(v), {{4, 0}, {6, 40}, {12, 64}, {151, 620}, {179, 732}, {298, 1208}});
    expect(out_of_order(v), {{2000, 16016}, {2016, 72}, {2025, 0}, {2044, 600}, {2159, 1032}});
    expect(split_fft_16s(v), {{0, 0}, {4, v == w7 ? 288 : 208}});
    expect(split_dft_16s(v), {{1, 0}, {4, 48}, {5, 112}});
    expect(real_dft_16s(v), {{1, 0}, {4, 40}, {5, 80}});
}

template <class T, class Context>
void check_refusals(const Family<T, Context>& family, const Family<T, Context>& other, std::vector<int> sizes) {
    // The context type tells whether sizes are orders or lengths, and with it which limits and
    // statuses apply.
    constexpr bool by_order = std::same_as<Context, VekFftCtx_32f> || std::same_as<Context, VekFftCtx_16s>;
    Context* ctx = nullptr;
    // The size is wrong as well, so this also pins that the null pointer is noticed first.
    EXPECT_EQ(family.init(nullptr, -1, unscaled, no_hint), Status::null_pointer);
    EXPECT_EQ(family.init(&ctx, by_order ? 31 : 0, unscaled, no_hint),
              by_order ? Status::bad_fft_order : Status::bad_size);
    // Both sizes pass the range check, order 30 being the largest next to the refused 31, and then
    // fail for want of memory.
    EXPECT_EQ(family.init(&ctx, by_order ? 30 : INT_MAX, unscaled, no_hint), Status::no_memory);
    EXPECT_EQ(family.init(&ctx, 4, VekFftNormFlag{3}, no_hint), Status::bad_fft_flag);
    // None of the refusals above may leave something behind in the caller's pointer.
    EXPECT_EQ(ctx, nullptr);

    // Both contexts have the same C++ type, so the mismatch can be noticed at run time alone. A
    // refused free must leave the foreign context intact, because its owner still releases it at
    // the end of the scope.
    const auto own = family.make(2), foreign = other.make(2);
    // Room for the largest case, a split transform of order 13 with 2 * 8192 values.
    std::vector<T> x(1 << 15);
    int size = 0;
    EXPECT_EQ(family.free(foreign.get()), Status::wrong_context);
    EXPECT_EQ(family.buffer_size(foreign.get(), &size), Status::wrong_context);
    for (const auto& pair : family.pairs) {
        for (const Flat<T>& run : {pair.there, pair.back}) {
            // The destination is null here too, so the context must be checked before the data
            // pointers; the next line shows that the null is caught once the context is right.
            EXPECT_EQ(run(x.data(), nullptr, 4, foreign.get(), 0, nullptr), Status::wrong_context);
            EXPECT_EQ(run(x.data(), nullptr, 4, own.get(), 0, nullptr), Status::null_pointer);
        }
    }
    for (const int n : sizes) {
        fail_each_allocation([&] {
            VEKS_TRY(family.init(&ctx, n, unscaled, no_hint));
            // The null buffer makes the transform find its own workspace, so its allocations can
            // fail too and not just those of init. The status is kept until the context is freed,
            // so a failed transform does not leak it.
            const Status status = family.pairs.back().back(x.data(), x.data(), by_order ? 1 << n : n, ctx, 0, nullptr);
            family.free(ctx);
            return status;
        });
    }
}

TEST_P(Layouts, RefusalsGiveTheirStatusAndLeakNothing) {
    check_refusals(split_fft(v), real_fft(v), {5, 11, 13});
    check_refusals(real_fft(v), split_fft(v), {5});
    check_refusals(split_dft(v), out_of_order(v), {7, 16, 151, 154});
    check_refusals(real_dft(v), split_dft(v), {14, 16, 77, 154, 181, 302});
    check_refusals(out_of_order(v), real_dft(v), {2016});
    check_refusals(split_fft_16s(v), real_fft_16s(v), {3, 9});
    check_refusals(real_fft_16s(v), split_fft_16s(v), {3, 9});
    check_refusals(split_dft_16s(v), real_dft_16s(v), {12});
    check_refusals(real_dft_16s(v), split_dft_16s(v), {12});
}

TEST_P(Layouts, BitReversalMovesWholeElements) {
#define KERNELS(tag, size, by_lookup) \
    std::tuple { OF(v, veks_BitRev1_##tag), OF(v, veks_BitRev2_##tag), size, by_lookup }
    for (const auto& [in_place, copying, size, by_lookup] :
         {KERNELS(4, 4, false), KERNELS(8, 8, false), KERNELS(16, 16, false), KERNELS(S, 4, v == w7),
          KERNELS(C, 8, v == w7), KERNELS(D, 8, v == w7), KERNELS(Z, 16, v == w7)}) {
        std::vector<int> orders;
        // The lookup kernels are tried from 8 elements up, the others from a single element.
        for (int order = by_lookup ? 3 : 0; order <= 8; ++order) orders.push_back(order);
        // The element sizes are powers of two, so this order always gives 2^19 bytes: order 17 for
        // 4-byte elements and 15 for 16-byte ones.
        orders.push_back(19 - std::countr_zero(unsigned(size)));  // half a megabyte goes block by block
        for (const int order : orders) {
            const int len = 1 << order;
            // The two kinds of kernel read differently built tables, so the builder has to follow
            // by_lookup.
            const auto table = by_lookup ? veks::veks_createTabBitRevNorm(order) : veks::veks_createTabBitRev(order);
            std::vector<u8> src = noise<u8>(random, len * size, 127), dst(src.size()), expected;
            // Byte i belongs to element i / size and keeps its offset within it. With 4-byte
            // elements and order 3, element 1 comes from element 4, so bytes 4 to 7 are source
            // bytes 16 to 19.
            for (int i = 0; i < len * size; ++i)
                expected.push_back(src[veks::reverse_bits(i / size, order) * size + i % size]);
            // The copying kernel must run first, since the in-place one overwrites the source that
            // both start from.
            copying(src.data(), dst.data(), len, table.get());
            in_place(src.data(), len, table.get());
            EXPECT_TRUE(dst == expected && src == expected) << size << " bytes, order " << order;
        }
    }
}

}  // namespace
}  // namespace test
