// The signal-processing library against yardsticks timed in the same run: plain scalar loops and a copy.
#include <emmintrin.h>

#include <vector>

#include "bench/support/ratio.h"
#include "modem/veks/arith/combine.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/variants.h"

// Each benchmark here yields a ratio of two times: a yardstick's over a library routine's, or the
// reverse for the copy. It fills its buffers with noise and hands report a lambda that times both
// sides and returns the quotient, so a slower machine weighs on both. The outputs are not
// compared, so a yardstick need only stand for the amount of work. Where several processor
// variants take part, the slowest sets the figure. SCALAR stops the compiler from vectorising a
// yardstick, inlining it or fitting it to its caller's constants.
#define SCALAR [[gnu::noipa, gnu::optimize("no-tree-vectorize")]]

namespace {

using namespace veks;

// ---- The generic variant's filters, at the modem's sizes ----

template <class Sample>
SCALAR void scalar_fir(const Sample* taps, int taps_len, const Sample* src, Sample* dst, int len, int sf) {
    // Output i uses src[i] up to src[i + taps_len - 1], so 48 outputs with 32 taps need 79
    // samples, and fir allocates 80.
    for (int i = 0; i < len; ++i) {
        WithParts<Sample, i32> sum{};
        for (int j = 0; j < taps_len; ++j) sum = sum + parts_as<i32>(taps[j]) * parts_as<i32>(src[i + j]);
        dst[i] = scale<Sample>(parts_as<i64>(sum), sf);
    }
}

// Times one block of 48 outputs. The state that init allocates passes through filter to release,
// so the three must belong to the same variant and sample type.
template <class Sample, auto init, auto filter, auto release>
void fir(benchmark::State& state) {
    constexpr int len = 48, sf = 15;
    const int taps_len = state.range(0);
    // The library takes taps with 32-bit parts, the scalar loop takes them in the sample's own
    // type. The two sets need not agree, as only the times are used.
    const auto wide_taps = noise<WithParts<Sample, i32>>(taps_len);
    const auto taps = noise<Sample>(taps_len), src = noise<Sample>(len + taps_len);
    std::vector<Sample> dst(len);
    VekFirState* fir = nullptr;
    init(&fir, wide_taps.data(), taps_len, 0, nullptr);
    report(state, "times_faster_than_scalar", [&] {
        return nanoseconds([&] { scalar_fir(taps.data(), taps_len, src.data(), dst.data(), len, sf); }) /
               nanoseconds([&] { filter(src.data(), dst.data(), len, fir, sf); });
    });
    // The lambda uses the state by reference, so it can be released only after report has
    // returned.
    release(fir);
}

constexpr auto& real_fir = fir<i16, px_veksFIRInitAlloc32s_16s, px_veksFIR32s_16s_Sfs, px_veksFIRFree32s_16s>;
constexpr auto& complex_fir =
    fir<Vek16sc, px_veksFIRInitAlloc32sc_16sc, px_veksFIR32sc_16sc_Sfs, px_veksFIRFree32sc_16sc>;
RATIO(real_fir)->Arg(32)->Arg(64);
RATIO(complex_fir)->Arg(32)->Arg(64);

// The pump's sample-by-sample filter, against the scalar loop giving the same outputs as a block.
template <auto filter_one>
VekStatusCode one_at_a_time(const i16* src, i16* dst, int len, VekFirState* fir, VekScaleFactor sf) {
    // Gives a routine for one sample the signature of a block routine, so that fir can time it
    // unchanged. A block costs 48 calls, and their overhead is part of the figure.
    for (int i = 0; i < len; ++i) filter_one(src[i], &dst[i], fir, sf);
    return VekStatusCode::ok;
}

constexpr auto& real_fir_one =
    fir<i16, px_veksFIRInitAlloc32s_16s, one_at_a_time<px_veksFIROne32s_16s_Sfs>, px_veksFIRFree32s_16s>;
constexpr auto& real_fir_one_w7 =
    fir<i16, w7_veksFIRInitAlloc32s_16s, one_at_a_time<w7_veksFIROne32s_16s_Sfs>, w7_veksFIRFree32s_16s>;
// 29 is a multiple of neither 4 nor 8, so a loop that takes several taps at once has some left
// over.
RATIO(real_fir_one)->Arg(29)->Arg(32)->Arg(64);
RATIO(real_fir_one_w7)->Arg(29)->Arg(32)->Arg(64);

// One output and one adaptation of a least-mean-squares filter. The low 16 bits of a tap are
// dropped before the product, so a tap of 0x30000 weighs a sample by 3. The sum uses the taps as
// they were before the adaptation, which then changes them in place.
template <class Tap, class Sample>
SCALAR Tap scalar_lms(Tap* taps, int taps_len, const Sample* line, int spacing, Tap step) {
    Tap sum{};
    for (int j = 0; j < taps_len; ++j)
        sum = sum + map_parts(taps[j], [](i32 part) { return part >> 16; }) * parts_as<i32>(line[j * spacing]);
    for (int j = 0; j < taps_len; ++j) {
        // The adaptation reads one place further on than the filter did. With 72 taps at spacing 2
        // the last index is 143, within the 150 samples that lms allocates.
        Tap sample = parts_as<i32>(line[j * spacing + 1]);
        // A complex tap is corrected by the error times the conjugate of the sample; without it
        // the correction would have the wrong phase.
        if constexpr (ComplexElement<Tap>) sample = conjugate(sample);
        taps[j] = taps[j] + step * sample;
    }
    return sum;
}

template <class Sample, auto init, auto filter, auto adapt, auto release>
void lms(benchmark::State& state) {
    using Tap = WithParts<Sample, i32>;
    constexpr int mu = 1000;
    const int taps_len = state.range(0), spacing = state.range(1), delay = state.range(2);
    auto taps = noise<Tap>(taps_len);
    const auto line = noise<Sample>(taps_len * spacing + delay);
    // This is a copy, so the correction stays the same while scalar_lms changes the taps.
    const Tap error = taps[0];
    Tap output{};
    VekFirLmsMrState* lms = nullptr;
    init(&lms, taps.data(), taps_len, line.data(), 0, spacing, delay, mu);
    // The filter call and the adaptation are timed together, in that order, because scalar_lms
    // does both in one call.
    report(state, "times_faster_than_scalar", [&] {
        return nanoseconds([&] { output = scalar_lms(taps.data(), taps_len, line.data(), spacing, error); }) /
               nanoseconds([&] { filter(line[0], &output, lms), adapt(error, lms); });
    });
    release(lms);
}

constexpr auto& real_lms = lms<i16, px_veksFIRLMSMRInitAlloc32s_16s, px_veksFIRLMSMROneVal32s_16s,
                               px_veksFIRLMSMRUpdateTaps32s_16s, px_veksFIRLMSMRFree32s_16s>;
constexpr auto& complex_lms = lms<Vek16sc, px_veksFIRLMSMRInitAlloc32sc_16sc, px_veksFIRLMSMROneVal32sc_16sc,
                                  px_veksFIRLMSMRUpdateTaps32sc_16sc, px_veksFIRLMSMRFree32sc_16sc>;
// The arguments are the number of taps, the spacing and the delay.
RATIO(real_lms)->Args({100, 1, 1});
RATIO(complex_lms)->Args({72, 2, 6})->Args({48, 1, 1});

// ---- Element-wise arithmetic ----

constexpr int vector_len = 4096;

template <class T>
struct Vectors {
    // dst is copied from a, so it must stay declared after it. The copy gives it its length and
    // touches its memory before the timing starts.
    std::vector<T> a = noise<T>(vector_len, 100), b = noise<T>(vector_len, 100), dst = a;

    // The pack is empty for routines without a scale factor and holds one value for the others, so
    // both signatures are served.
    double time(auto routine, auto... sf) {
        return nanoseconds([&] { routine(a.data(), b.data(), dst.data(), vector_len, sf...); });
    }
};

// A copy in 16-byte loads and stores. The C library's copy may use the processor's string move instead, which on some
// machines takes several times as long for a few kilobytes, and would flatter the routines.
[[gnu::noipa]] void copy_in_lanes(const i16* src, i16* dst, int len) {
    // A lane is 8 samples. Nothing handles a remainder, so len must be a multiple of 8, or the
    // last load and store would run past the ends; the 6144 samples used here make 768 lanes.
    constexpr int lane = sizeof(__m128i) / sizeof(i16);
    for (int i = 0; i < len; i += lane)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
}

// The copy moves as many bytes as the routine reads and writes.
template <auto routine>
void against_a_copy(benchmark::State& state) {
    Vectors<i16> vectors;
    // The routine reads 2 * 4096 samples and writes 4096, 12288 in all; copying 6144 samples reads
    // and writes the same number.
    const auto src = noise<i16>(3 * vector_len / 2);
    auto dst = src;
    report(state, "times_slower_than_copy", [&] {
        return vectors.time(routine) / nanoseconds([&] { copy_in_lanes(src.data(), dst.data(), std::ssize(src)); });
    });
}
RATIO(against_a_copy<w7_veksAdd_16s>);
RATIO(against_a_copy<w7_veksMul_16s>);

template <class T, class Operation>
SCALAR void scalar_loop(const T* a, const T* b, T* dst, int len, int sf) {
    for (int i = 0; i < len; ++i) {
        // Part looks inside complex types, so Vek32fc takes this branch too, and sf is ignored.
        // Integers are widened first, so that a product of two i32 values, up to 2 to the power
        // 62, reaches scale whole.
        if constexpr (std::floating_point<Part<T>>)
            dst[i] = Operation::of(a[i], b[i]);
        else
            dst[i] = scale<T>(Operation::of(parts_as<i64>(a[i]), parts_as<i64>(b[i])), sf);
    }
}

// The least gain among the variants that have packed code for the type.
template <class T, class Operation, auto... routines>
void packed(benchmark::State& state) {
    Vectors<T> vectors;
    const int sf = state.range(0);
    // Floating-point routines have no scale parameter, so it is passed only to the integer ones.
    const auto time = [&](auto routine) {
        if constexpr (std::floating_point<Part<T>>)
            return vectors.time(routine);
        else
            return vectors.time(routine, sf);
    };
    // Dividing by the longest time gives the least gain: a scalar loop of 900 ns against variants
    // of 100, 150 and 300 ns yields 3.
    report(state, "times_faster_than_scalar",
           [&] { return vectors.time(scalar_loop<T, Operation>, sf) / std::max({time(routines)...}); });
}

// clang-format off
#define FROM_M6(name) m6_##name, a6_##name, w7_##name
// Turns a routine's name into one template argument per variant: veksAdd_32f becomes
// a6_veksAdd_32f, w7_veksAdd_32f. A variant listed without packed code for the type could end up
// setting the figure.
#define FROM_A6(name) a6_##name, w7_##name
#define FROM_W7(name) w7_##name
#define PACKED(FROM, Operation, tag, T) \
    RATIO(packed<T, Operation, FROM(veks##Operation##_##tag)>)->Name("packed_" #Operation "_" #tag)->Arg(0)
// Adds two runs to the unscaled one: 5 divides the results by 32 and -2 multiplies them by 4.
#define PACKED_SCALED(...) PACKED(__VA_ARGS__)->Arg(5)->Arg(-2)

PACKED_SCALED(FROM_M6, Add, 8u_Sfs, u8);        PACKED_SCALED(FROM_M6, Mul, 8u_Sfs, u8);
PACKED_SCALED(FROM_M6, Sub, 16s_Sfs, i16);      PACKED_SCALED(FROM_M6, Mul, 16s_Sfs, i16);
PACKED_SCALED(FROM_M6, Add, 16sc_Sfs, Vek16sc); PACKED_SCALED(FROM_M6, Mul, 16sc_Sfs, Vek16sc);
PACKED_SCALED(FROM_W7, Add, 32s_Sfs, i32);      PACKED_SCALED(FROM_W7, Mul, 32s_Sfs, i32);
PACKED_SCALED(FROM_M6, Sub, 8u_Sfs, u8);        PACKED_SCALED(FROM_W7, Sub, 32sc_Sfs, Vek32sc);
PACKED(FROM_A6, Add, 32f, float);               PACKED(FROM_A6, Mul, 32fc, Vek32fc);
PACKED(FROM_W7, Sub, 64f, double);              PACKED(FROM_W7, Mul, 64fc, Vek64fc);
// clang-format on

// ---- The other families ----

template <class S, class D>
SCALAR void scalar_map(const S* a, const S* b, D* dst, int len, auto rule) {
    // y comes from the far end, b[4095] when i is 0, so the rule for a Flip routine is just y.
    for (int i = 0; i < len; ++i) dst[i] = rule(a[i], b[len - 1 - i]);
}

// `rule` is the plain way to an element, from x and from y, which is at the mirrored place.
template <class S, class D, auto rule, auto call, auto... routines>
void family(benchmark::State& state) {
    const auto a = noise<S>(vector_len, 100), b = noise<S>(vector_len, 100);
    std::vector<D> dst(vector_len);
    const auto time = [&](auto routine) { return nanoseconds([&] { call(routine, a.data(), b.data(), dst.data()); }); };
    report(state, "times_faster_than_scalar", [&] {
        return nanoseconds([&] { scalar_map(a.data(), b.data(), dst.data(), vector_len, rule); }) /
               std::max({time(routines)...});
    });
}

// The squared magnitude, with no square root taken: 3 + 4i gives 25.
auto power(auto z) { return z.re * z.re + z.im * z.im; }

// The principal square root. For 3 + 4i the magnitude is 5, larger is sqrt((5 + 3) / 2) = 2 and
// smaller is 4 / 2 / 2 = 1, so the root is 2 + i. For -3 + 4i the parts change places and it is 1
// + 2i.
template <class Real>
Complex<Real> root(Complex<Real> z) {
    // Adding |re| to the magnitude avoids the digits lost by subtracting two nearly equal numbers.
    // The other part then follows from 2 * larger * smaller = |im|.
    const Real larger = std::sqrt((std::sqrt(power(z)) + std::fabs(z.re)) / 2), smaller = std::fabs(z.im) / larger / 2;
    return z.re < 0 ? Complex<Real>{smaller, std::copysign(larger, z.im)}
                    : Complex<Real>{larger, std::copysign(smaller, z.im)};
}

float from_half(u16 half) {
    const int exponent = half >> 10 & 31, fraction = half & 1023;
    // A half's exponent is biased by 15 and a float's by 127, hence 112: 0x3C00 has exponent 15,
    // which becomes 127, and the value is 1. Exponent 31 means infinity or NaN and must become
    // 255, since 143 would be an ordinary number.
    const int rebiased = exponent == 31 ? 255 : exponent + 112;
    // With exponent zero there is no implied leading one, and the fraction counts units of 2 to
    // the power -24.
    const float magnitude = exponent ? std::bit_cast<float>(rebiased << 23 | fraction << 13) : fraction * 0x1p-24f;
    return half >> 15 ? -magnitude : magnitude;
}

u16 to_half(float x) {
    // The product moves the exponent to a half's bias, so that 1.0 shifted down by 13 bits becomes
    // 0x3C00. The limit of 65536 lands on 0x7C00, infinity; a larger value would run into the sign
    // bit.
    const u32 bits = std::bit_cast<u32>(std::fmin(std::fabs(x), 0x1p16f) * 0x1p-112f);
    // Rounds to nearest, ties to even. When the 13 dropped bits are exactly 0x1000, adding 0xFFF
    // stops one short of a carry, and the lowest kept bit supplies that one only if it is set.
    return static_cast<u16>(((bits + 0xFFF + (bits >> 13 & 1)) >> 13) | (std::bit_cast<u32>(x) >> 16 & 0x8000));
}

// These adapters give all routines the same four parameters and fill in the length, mode and scale
// themselves.
constexpr auto unary = [](auto f, auto* a, auto*, auto* dst) { f(a, dst, vector_len); };
constexpr auto with_mode = [](auto f, auto* a, auto*, auto* dst) { f(a, dst, vector_len, VekRoundMode::nearest); };
// A factor of -4 multiplies by 16, which is the 16 in the plain rules of the scaled rows; the two
// must change together.
constexpr auto unary_scaled = [](auto f, auto* a, auto*, auto* dst) { f(a, dst, vector_len, -4); };
constexpr auto rounding = [](auto f, auto* a, auto*, auto* dst) { f(a, dst, vector_len, VekRoundMode::nearest, 0); };
constexpr auto binary = [](auto f, auto* a, auto* b, auto* dst) { f(a, b, dst, vector_len); };
constexpr auto binary_scaled = [](auto f, auto* a, auto* b, auto* dst) { f(a, b, dst, vector_len, -4); };
constexpr auto by_three = [](auto f, auto* a, auto*, auto* dst) { f(a, 3, dst, vector_len, 0); };

// clang-format off
#define FAMILY(FROM, name, S, D, call, ...)                                                 \
    constexpr auto plain_##name = []([[maybe_unused]] S x, [[maybe_unused]] S y) -> D { return __VA_ARGS__; }; \
    RATIO(family<S, D, plain_##name, call, FROM(veks##name)>)->Name("packed_" #name)

FAMILY(FROM_M6, Abs_16s,            i16,     i16,   unary,         k41::abs_sat(x));
FAMILY(FROM_W7, Abs_32s,            i32,     i32,   unary,         k41::abs_sat(x));
FAMILY(FROM_M6, Abs_32f,            float,   float, unary,         std::fabs(x));
FAMILY(FROM_M6, Abs_64f,            double,  double, unary,        std::fabs(x));
FAMILY(FROM_A6, Flip_16u,           u16,     u16,   unary,         y);
FAMILY(FROM_A6, Flip_32f,           float,   float, unary,         y);
FAMILY(FROM_M6, Convert_8s16s,      i8,      i16,   unary,         x);
FAMILY(FROM_M6, Convert_16s32s,     i16,     i32,   unary,         x);
FAMILY(FROM_M6, Convert_32s16s,     i32,     i16,   unary,         saturate<i16>(x));
FAMILY(FROM_A6, Convert_16s32f,     i16,     float, unary,         x);
FAMILY(FROM_A6, Convert_16f32f,     u16,     float, unary,         from_half(x));
FAMILY(FROM_A6, Convert_32f16f,     float,   u16,   with_mode,     to_half(x));
FAMILY(FROM_A6, Convert_16f16s_Sfs, u16,     i16,   rounding,      round_to_even<i16>(from_half(x)));
FAMILY(FROM_A6, Convert_32f16s_Sfs, float,   i16,   rounding,      round_to_even<i16>(x));
FAMILY(FROM_W7, Convert_64f32s_Sfs, double,  i32,   rounding,      round_to_even<i32>(x));
// The first operand is the divisor: x = 2 and y = 3 give 16 * 3 / 2 = 24. Because 16.0 makes this
// a floating-point division, a zero divisor does not trap as it would in integers.
FAMILY(FROM_W7, Div_8u_Sfs,         u8,      u8,    binary_scaled, round_to_even<u8>(16.0 * y / x));
FAMILY(FROM_W7, Div_16s_Sfs,        i16,     i16,   binary_scaled, round_to_even<i16>(16.0 * y / x));
FAMILY(FROM_W7, Div_32s_Sfs,        i32,     i32,   binary_scaled, round_to_even<i32>(16.0 * y / x));
FAMILY(FROM_A6, Div_32f,            float,   float, binary,        y / x);
FAMILY(FROM_W7, Div_64f,            double,  double, binary,       y / x);
FAMILY(FROM_M6, Add_8u16u,          u8,      u16,   binary,        x + y);
FAMILY(FROM_W7, Mul_8u16u,          u8,      u16,   binary,        x * y);
FAMILY(FROM_W7, Mul_16s32s_Sfs,     i16,     i32,   binary_scaled, x * y * 16);
FAMILY(FROM_A6, MulC_32f16s_Sfs,    float,   i16,   by_three,      round_to_even<i16>(3 * x));
FAMILY(FROM_A6, Sqrt_8u_Sfs,        u8,      u8,    unary_scaled,  round_to_even<u8>(16 * std::sqrt(x)));
FAMILY(FROM_A6, Sqrt_16u_Sfs,       u16,     u16,   unary_scaled,  round_to_even<u16>(16 * std::sqrt(x)));
FAMILY(FROM_A6, Sqrt_16s_Sfs,       i16,     i16,   unary_scaled,  round_to_even<i16>(16 * std::sqrt(x)));
FAMILY(FROM_A6, Sqrt_32f,           float,   float, unary,         std::sqrt(x));
FAMILY(FROM_W7, Sqrt_64f,           double,  double, unary,        std::sqrt(x));
// y / x by way of the conjugate: x = 1 + i and y = 2 give (1 - i) * 2 / 2 = 1 - i.
FAMILY(FROM_A6, Div_32fc,           Vek32fc, Vek32fc, binary,      1 / power(x) * (conjugate(x) * y));
FAMILY(FROM_W7, Div_64fc,           Vek64fc, Vek64fc, binary,      1 / power(x) * (conjugate(x) * y));
FAMILY(FROM_A6, Sqrt_32fc,          Vek32fc, Vek32fc, unary,       root(x));
FAMILY(FROM_W7, Sqrt_64fc,          Vek64fc, Vek64fc, unary,       root(x));
// A rule is not told its index, so y stands in for the position. The yardstick pays for a cosine
// per element without producing the real window.
FAMILY(FROM_A6, WinHann_16s,        i16,     i16,   unary,         round_to_even<i16>(x * (0.5 - 0.5 * std::cos(y * 0.06))));
FAMILY(FROM_A6, WinHann_32f,        float,   float, unary,         x * (0.5 - 0.5 * std::cos(y * 0.06)));
FAMILY(FROM_A6, WinBartlett_16s,    i16,     i16,   unary,         round_to_even<i16>(x * (y * 0.0004)));
FAMILY(FROM_A6, WinHamming_32f,     float,   float, unary,         x * (0.54 - 0.46 * std::cos(y * 0.06)));
FAMILY(FROM_A6, Flip_8u,            u8,      u8,    unary,         y);
FAMILY(FROM_W7, Convert_32f64f,     float,   double, unary,        x);
FAMILY(FROM_W7, Convert_64f32f,     double,  float, unary,         static_cast<float>(x));
// The angle lies within pi of zero, so 16 times it rounds to at most 50 and fits an i16.
FAMILY(FROM_A6, Phase_16sc_Sfs,     Vek16sc, i16,   unary_scaled,  round_to_even<i16>(16 * std::atan2(x.im, x.re)));
FAMILY(FROM_A6, Phase_32fc,         Vek32fc, float, unary,         std::atan2(x.im, x.re));
FAMILY(FROM_W7, Phase_64fc,         Vek64fc, double, unary,        std::atan2(x.im, x.re));
// clang-format on

template <class Sum, class S>
SCALAR Sum scalar_fold(const S* a, const S* b, int len, auto rule) {
    Sum sum{};
    for (int i = 0; i < len; ++i) sum = rule(sum, a[i], b[i]);
    return sum;
}

template <class S, class Sum, auto rule, auto call, auto... routines>
void reduction(benchmark::State& state) {
    const auto a = noise<S>(vector_len, 100), b = noise<S>(vector_len, 100);
    Sum sum{};
    const auto time = [&](auto routine) { return nanoseconds([&] { call(routine, a.data(), b.data(), &sum); }); };
    report(state, "times_faster_than_scalar", [&] {
        return nanoseconds([&] { sum = scalar_fold<Sum>(a.data(), b.data(), vector_len, rule); }) /
               std::max({time(routines)...});
    });
}

constexpr auto of_one = [](auto f, auto* a, auto*, auto* sum) { f(a, vector_len, sum); };
constexpr auto of_one_scaled = [](auto f, auto* a, auto*, auto* sum) { f(a, vector_len, sum, 0); };
constexpr auto of_two = [](auto f, auto* a, auto* b, auto* sum) { f(a, b, vector_len, sum); };
constexpr auto of_one_fast = [](auto f, auto* a, auto*, auto* sum) { f(a, vector_len, sum, VekAlgHint::fast); };
// The index is dropped, and the plain rules for these routines follow only the value, so the
// yardstick does less work than the routine.
constexpr auto with_index = [](auto f, auto* a, auto*, auto* sum) {
    int index = 0;
    f(a, vector_len, sum, &index);
};

// clang-format off
#define REDUCTION(FROM, name, S, Sum, call, ...)                                                        \
    constexpr auto plain_##name = [](Sum sum, S x, [[maybe_unused]] S y) -> Sum { return __VA_ARGS__; }; \
    RATIO(reduction<S, Sum, plain_##name, call, FROM(veks##name)>)->Name("packed_" #name)

REDUCTION(FROM_M6, Max_16s,            i16,    i16,    of_one,        std::max(sum, x));
REDUCTION(FROM_A6, Max_32f,            float,  float,  of_one,        std::max(sum, x));
REDUCTION(FROM_W7, Max_64f,            double, double, of_one,        std::max(sum, x));
REDUCTION(FROM_M6, Sum_16s32s_Sfs,     i16,    i32,    of_one_scaled, sum + x);
REDUCTION(FROM_W7, Sum_64f,            double, double, of_one,        sum + x);
REDUCTION(FROM_A6, Sum_32f,            float,  float,  of_one_fast,   sum + x);
REDUCTION(FROM_A6, MaxIndx_32f,        float,  float,  with_index,    std::max(sum, x));
REDUCTION(FROM_W7, MinIndx_64f,        double, double, with_index,    std::min(sum, x));
REDUCTION(FROM_A6, Norm_Inf_32f,       float,  float,  of_one,        std::max(sum, std::fabs(x)));
REDUCTION(FROM_W7, NormDiff_L1_64f,    double, double, of_two,        sum + std::fabs(x - y));
REDUCTION(FROM_M6, Norm_L1_16s32s_Sfs, i16,    i32,    of_one_scaled, sum + std::abs(x));
// The square root that ends an L2 norm is left out, being one operation against 4096 products.
REDUCTION(FROM_A6, Norm_L2_32f,        float,  float,  of_one,        sum + x * x);
// The product is formed in int, where even -32768 squared, 2 to the power 30, fits; only the sum
// needs 64 bits.
REDUCTION(FROM_M6, DotProd_16s64s,     i16,    i64,    of_two,        sum + x * y);
REDUCTION(FROM_A6, DotProd_32f,        float,  float,  of_two,        sum + x * y);
REDUCTION(FROM_W7, DotProd_64f,        double, double, of_two,        sum + x * y);
// clang-format on

}  // namespace
