// Sums and means. Those of integers are exact; those of floats follow each variant's order.
#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/reduction.h"
#include "modem/veks/filter/statistics.h"

namespace veks {
namespace {

i64 total(const i16* src, int len) { return exact_sum(len, terms_of<i32>(src)); }

Complex<i64> total(const Vek16sc* src, int len) {
    return {exact_sum(len, [=](std::ptrdiff_t i) { return load(src + i).re; }),
            exact_sum(len, [=](std::ptrdiff_t i) { return load(src + i).im; })};
}

// The exact sums, one word to a part.
template <class T>
void store_sums(const T* src, int len, auto* sums) {
    const auto exact = total(src, len);
    if constexpr (ComplexElement<T>) {
        sums[0] = exact.re;
        sums[1] = exact.im;
    } else {
        sums[0] = exact;
    }
}

template <class T>
auto sums_from(const auto* sums) {
    if constexpr (ComplexElement<T>) {
        return Complex<i64>{static_cast<i64>(sums[0]), static_cast<i64>(sums[1])};
    } else {
        return static_cast<i64>(sums[0]);
    }
}

template <class T>
T mean_of_sum(auto sum, int len, VekScaleFactor sf) {
    const Extended multiplier = scale_multiplier<double>(sf);
    return map_parts(sum, [=](i64 part) { return round_to_even<i16>(part * multiplier / len); });
}

template <class InIntegers, class InDoubles, class Scaled, class Mean>
struct ExactSumKernels {
    InIntegers in_integers;
    InDoubles in_doubles;
    Scaled scaled;
    Mean mean;
};

template <class T>
constexpr auto exact_sum_kernels() {
    using namespace kernels;
    if constexpr (ComplexElement<T>) {
        return ExactSumKernels{ownveksSum_16sc64sc, ownveksSum_16sc64fc, ownveksSum_16sc32sc_ASM, ownveksMean_16sc_ASM};
    } else {
        return ExactSumKernels{ownveksSum_16s64s, ownveksSum_16s64f, ownveksSum_16s32s_ASM, ownveksMean_16s_ASM};
    }
}

// The exact sums by the variant's kernel, given to `of_doubles` in w7 and otherwise to `of_integers`.
template <class T>
auto on_exact_sums(Variant v, const T* src, int len, const auto& of_doubles, const auto& of_integers) {
    constexpr auto named = exact_sum_kernels<T>();
    if (has_hzb2(v)) {
        double sums[2];
        named.in_doubles[v](src, len, sums);
        return of_doubles(+sums);
    }
    i64 sums[2];
    named.in_integers[v](src, len, sums);
    return of_integers(sums_from<T>(sums));
}

// The bodies of the scaled kernels.
template <class Result, class T>
Result kernel_sum(Variant v, const T* src, int len, VekScaleFactor sf) {
    return on_exact_sums(
        v, src, len, [=](const double* sums) { return exact_sum_kernels<T>().scaled[v](sums, sf); },
        [=](auto sums) { return scale<Result>(sums, sf); });
}

template <class T>
T kernel_mean(Variant v, const T* src, int len, VekScaleFactor sf) {
    return on_exact_sums(
        v, src, len, [=](const double* sums) { return exact_sum_kernels<T>().mean[v](sums, len, sf); },
        [=](auto sums) { return mean_of_sum<T>(sums, len, sf); });
}

// px sums in its routines. The 16-bit results of sums have no kernels: they are those of 32 bits, saturated.
template <class T, class Result>
Status scaled_sum(Variant v, const T* src, int len, Result* sum, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, sum));
    const auto body = [](const T* from, int count, VekScaleFactor by) { return scale<Result>(total(from, count), by); };
    if constexpr (std::same_as<Result, Vek32sc>) {
        const auto write = [&](const T* from, int count, Result* to, VekScaleFactor by) {
            *to = body(from, count, by);
        };
        run_kernel(kernels::ownveksSum_16sc32sc_Sfs, v, write, src, len, sum, sf);
    } else if constexpr (std::same_as<Result, i32>) {
        *sum = run_kernel(kernels::ownveksSum_16s32s_Sfs, v, body, src, len, sf);
    } else {
        *sum = body(src, len, sf);
    }
    return Status::ok;
}

template <class T>
Status scaled_mean(Variant v, const T* src, int len, T* mean, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, mean));
    const auto body = [](const T* from, int count, VekScaleFactor by) {
        return mean_of_sum<T>(total(from, count), count, by);
    };
    if constexpr (ComplexElement<T>) {
        const auto write = [&](const T* from, int count, T* to, VekScaleFactor by) { *to = body(from, count, by); };
        run_kernel(kernels::ownveksMean_16sc_Sfs, v, write, src, len, mean, sf);
    } else {
        *mean = run_kernel(kernels::ownveksMean_16s_Sfs, v, body, src, len, sf);
    }
    return Status::ok;
}

// px: even and odd elements apart. The last few floats join the total, the last few doubles the even sum.
template <class T>
Extended two_lane_sum(const T* src, int len) {
    Reduction sum(len, terms_of<Extended>(src));
    sum.take_groups(2, 2);
    if (std::same_as<T, float>) sum.halve(2);
    sum.take_singly(len);
    return std::same_as<T, float> ? sum.lane[0] : sum.halve(2);
}

// Eight partial sums on the x87 stack, which turns by one place with each block: so each sum runs along a diagonal.
template <class T>
Extended rotating_sum(const T* src, int len) {
    const int blocks = len / 8;
    Reduction sum(len % 8, terms_of<Extended>(src + 8 * blocks));
    for (int lane = 0; lane < 4; ++lane) {
        Extended low = 0, high = 0;
        for (int block = 0; block < blocks; ++block) {
            const int place = 8 * block + ((lane + block - blocks) & 7);
            low += load(src + place);
            high += load(src + (place ^ 4));
        }
        sum.lane[lane] = low;
        sum.lane[lane + 4] = high;
    }
    sum.take_singly(len);
    return sum.halve(8);
}

template <int lanes, class T>
Complex<Extended> complex_sum(const T* src, int len) {
    Reduction sum(len, terms_of<Extended>(src));
    sum.take_strands(lanes);
    sum.halve(lanes);
    sum.take_singly(len);
    return sum.lane[0];
}

// A block of the fast sum in single-precision lanes, as the sums of its even and of its odd elements.
void block_sum(const float* src, int len, float* halves) {
    Reduction sum(len, terms_of<float>(src));
    sum.take_groups(16);
    sum.halve(16, 4);
    sum.take_groups(4);
    sum.take_if_left(2);
    sum.take_if_left(1);
    sum.halve(4, 2);
    halves[0] = sum.lane[0];
    halves[1] = sum.lane[1];
}

// Single-precision lanes, emptied into extended totals before they have gathered much error. The floats go to the
// `parts` totals in turn.
Complex<Extended> fast_sum(Variant v, const float* src, std::ptrdiff_t count, int parts) {
    constexpr int block = 32768;
    const auto& block_kernels = misalignment(src, sizeof(float)) == 0 ? kernels::ownsSumAlg : kernels::ownsSumNoAlg;
    Extended totals[2] = {};
    std::ptrdiff_t done = 0;
    for (; done < count && misalignment(src + done, 16) >= int{sizeof(float)}; ++done) {
        totals[done % parts] += load(src + done);
    }
    while (done < count) {
        const int len = static_cast<int>(std::min<std::ptrdiff_t>(count - done, block));
        float halves[2];
        block_kernels[v](src + done, len, halves);
        totals[done % parts] += halves[0];
        totals[(done + 1) % parts] += halves[1];
        done += len;
    }
    return {totals[0], totals[1]};
}

double packed_sum(const double* src, int len) {
    Reduction sum(len, terms_of<double>(src));
    if (misalignment(src, 16) >= 8) sum.take(1);
    sum.take_groups(8);
    sum.merge_neighbours(2);
    sum.take_groups(2);
    sum.take_if_left(1);
    return sum.halve(2);
}

// To reach a boundary this may start half an element in, which exchanges the lanes.
Vek64fc packed_sum(const Vek64fc* src, int len) {
    Reduction sum(2 * std::ptrdiff_t{len}, terms_of<double>(reinterpret_cast<const double*>(src)));
    const bool shifted = misalignment(src, 16) >= 8;
    if (shifted) sum.take(1, 1);
    if (misalignment(src, 8) == 0) sum.take_groups(8);
    sum.halve(8, 2);
    sum.take_groups(2);
    sum.take_if_left(1);
    return {sum.lane[shifted], sum.lane[!shifted]};
}

bool is_fast(Variant v, VekAlgHint hint) { return has_hzb(v) && hint == VekAlgHint::fast; }

void write_parts(Complex<Extended> sums, double* parts) {
    parts[0] = static_cast<double>(sums.re);
    parts[1] = static_cast<double>(sums.im);
}

// The bodies of the kernels, which choose among the ways of summing by the hint.
Extended float_sum(Variant v, const float* src, int len, VekAlgHint hint) {
    if (v == Variant::px) return two_lane_sum(src, len);
    if (v == Variant::m6) return rotating_sum(src, len);
    return (is_fast(v, hint) ? kernels::ownveksSum_32f_Fast : kernels::ownveksSum_32f_Accur)[v](src, len);
}

void complex_float_sum(Variant v, const Vek32fc* src, int len, double* sums, VekAlgHint hint) {
    if (v < Variant::a6)
        return write_parts(v == Variant::px ? complex_sum<1>(src, len) : complex_sum<4>(src, len), sums);
    (is_fast(v, hint) ? kernels::ownveksSum_32fc_Fast : kernels::ownveksSum_32fc_Accur)[v](src, len, sums);
}

Extended double_sum(Variant v, const double* src, int len) {
    if (has_hzb2(v)) return packed_sum(src, len);
    return v == Variant::px ? two_lane_sum(src, len) : rotating_sum(src, len);
}

void complex_double_sum(Variant v, const Vek64fc* src, int len, Vek64fc* sum) {
    *sum = has_hzb2(v) ? packed_sum(src, len) : parts_as<double>(complex_sum<1>(src, len));
}

// Each variant divides in its own precision. Those with x87 sums divide the unrounded sum.
void float_mean(Variant v, const float* src, int len, float* mean, VekAlgHint hint) {
    const Extended sum = float_sum(v, src, len, hint);
    *mean = static_cast<float>(has_hzb2(v) ? static_cast<double>(sum) / len : sum / len);
}

void double_mean(Variant v, const double* src, int len, double* mean) {
    *mean = static_cast<double>(double_sum(v, src, len) / len);
}

void complex_float_mean(Variant v, const Vek32fc* src, int len, Vek32fc* mean, VekAlgHint hint) {
    if (v == Variant::px) {
        *mean = map_parts(complex_sum<1>(src, len), [=](Extended sum) { return static_cast<float>(sum / len); });
        return;
    }
    double sums[2];
    complex_float_sum(v, src, len, sums, hint);
    *mean = map_parts(Complex<double>{sums[0], sums[1]},
                      [=](double sum) { return static_cast<float>(has_hzb2(v) ? sum / len : Extended{sum} / len); });
}

// The routines: px computes in its own body, the others run their kernels.
template <class Result, class... Arguments>
Result run_sum_kernel(Variant v, const auto& kernels, Result (*body)(Variant, Arguments...), Arguments... arguments) {
    return run_kernel(
        kernels, v, [=](Arguments... given) { return body(v, given...); }, arguments...);
}

Status sum_of(Variant v, const float* src, int len, float* sum, VekAlgHint hint) {
    VEKS_TRY(check(len, src, sum));
    const Extended total = run_sum_kernel(v, kernels::ownveksSum_32f, float_sum, src, len, hint);
    *sum = static_cast<float>(has_hzb2(v) ? static_cast<double>(total) : total);
    return Status::ok;
}

Status sum_of(Variant v, const Vek32fc* src, int len, Vek32fc* sum, VekAlgHint hint) {
    VEKS_TRY(check(len, src, sum));
    double sums[2];
    run_sum_kernel(v, kernels::ownveksSum_32fc, complex_float_sum, src, len, +sums, hint);
    *sum = {static_cast<float>(sums[0]), static_cast<float>(sums[1])};
    return Status::ok;
}

Status sum_of(Variant v, const double* src, int len, double* sum) {
    VEKS_TRY(check(len, src, sum));
    *sum = static_cast<double>(run_sum_kernel(v, kernels::ownveksSum_64f, double_sum, src, len));
    return Status::ok;
}

Status sum_of(Variant v, const Vek64fc* src, int len, Vek64fc* sum) {
    VEKS_TRY(check(len, src, sum));
    run_sum_kernel(v, kernels::ownveksSum_64fc, complex_double_sum, src, len, sum);
    return Status::ok;
}

Status mean_of(Variant v, const float* src, int len, float* mean, VekAlgHint hint) {
    VEKS_TRY(check(len, src, mean));
    run_sum_kernel(v, kernels::ownveksMean_32f, float_mean, src, len, mean, hint);
    return Status::ok;
}

Status mean_of(Variant v, const Vek32fc* src, int len, Vek32fc* mean, VekAlgHint hint) {
    VEKS_TRY(check(len, src, mean));
    run_sum_kernel(v, kernels::ownveksMean_32fc, complex_float_mean, src, len, mean, hint);
    return Status::ok;
}

Status mean_of(Variant v, const double* src, int len, double* mean) {
    VEKS_TRY(check(len, src, mean));
    run_sum_kernel(v, kernels::ownveksMean_64f, double_mean, src, len, mean);
    return Status::ok;
}

// This one multiplies by the reciprocal rounded to double: px and m6 divide it in extended precision first, which
// can round it once more; a6 and w7 divide in double. Only w7 multiplies in double too.
Status mean_of(Variant v, const Vek64fc* src, int len, Vek64fc* mean) {
    VEKS_TRY(sum_of(v, src, len, mean));
    const double reciprocal = has_hzb(v) ? 1.0 / len : static_cast<double>(1.0L / len);
    if (has_hzb2(v)) {
        *mean = reciprocal * *mean;
    } else {
        *mean = parts_as<double>(Extended{reciprocal} * parts_as<Extended>(*mean));
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_SUM_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_SUMS(VEKS_DEFINE)
