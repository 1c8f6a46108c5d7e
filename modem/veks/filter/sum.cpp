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

template <class T, class Result>
void write_scaled_sum(const T* src, int len, Result* sum, VekScaleFactor sf) {
    *sum = scale<Result>(total(src, len), sf);
}

template <class T>
void write_scaled_mean(const T* src, int len, T* mean, VekScaleFactor sf) {
    const Extended multiplier = scale_multiplier<double>(sf);
    *mean = map_parts(total(src, len), [=](i64 sum) { return round_to_even<i16>(sum * multiplier / len); });
}

// Only the complex 16-bit sum to 32 bits and mean have kernels.
template <class T, class Result>
Status scaled_sum(Variant v, const T* src, int len, Result* sum, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, sum));
    if constexpr (std::same_as<Result, Vek32sc>) {
        run_kernel(kernels::ownveksSum_16sc32sc_Sfs, v, write_scaled_sum<T, Result>, src, len, sum, sf);
    } else {
        write_scaled_sum(src, len, sum, sf);
    }
    return Status::ok;
}

template <class T>
Status scaled_mean(Variant v, const T* src, int len, T* mean, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, mean));
    if constexpr (ComplexElement<T>) {
        run_kernel(kernels::ownveksMean_16sc_Sfs, v, write_scaled_mean<T>, src, len, mean, sf);
    } else {
        write_scaled_mean(src, len, mean, sf);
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

// Single-precision lanes, emptied into extended totals before they have gathered much error. The floats go to the
// `parts` totals in turn.
Complex<Extended> fast_sum(const float* src, std::ptrdiff_t count, int parts) {
    constexpr std::ptrdiff_t block = 32768;
    Extended totals[2] = {};
    std::ptrdiff_t done = 0;
    for (; done < count && misalignment(src + done, 16) >= int{sizeof(float)}; ++done) {
        totals[done % parts] += load(src + done);
    }
    while (done < count) {
        Reduction sum(std::min(count - done, block), terms_of<float>(src + done));
        sum.take_groups(16);
        sum.halve(16, 4);
        sum.take_groups(4);
        sum.take_if_left(2);
        sum.take_if_left(1);
        sum.halve(4, 2);
        totals[done % parts] += sum.lane[0];
        totals[(done + 1) % parts] += sum.lane[1];
        done += sum.taken();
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

// This one multiplies by the rounded reciprocal.
Status mean_of(Variant v, const Vek64fc* src, int len, Vek64fc* mean) {
    VEKS_TRY(sum_of(v, src, len, mean));
    if (has_hzb2(v)) {
        *mean = 1.0 / len * *mean;
    } else {
        const Extended reciprocal = static_cast<double>(1.0L / len);
        *mean = parts_as<double>(reciprocal * parts_as<Extended>(*mean));
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_SUM_KERNELS(VEKS_DEFINE_KERNEL)
VEKS_SUMS(VEKS_DEFINE)
