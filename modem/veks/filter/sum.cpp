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
Status scaled_sum(const T* src, int len, Result* sum, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, sum));
    *sum = scale<Result>(total(src, len), sf);
    return Status::ok;
}

template <class T>
Status scaled_mean(const T* src, int len, T* mean, VekScaleFactor sf) {
    VEKS_TRY(check(len, src, mean));
    const Extended multiplier = scale_multiplier<double>(sf);
    *mean = map_parts(total(src, len), [=](i64 sum) { return round_to_even<i16>(sum * multiplier / len); });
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

float quotient(Variant v, const float* src, int len, int divisor, VekAlgHint hint) {
    const Extended sum = is_fast(v, hint)   ? fast_sum(src, len, 1).re
                         : v == Variant::px ? two_lane_sum(src, len)
                                            : rotating_sum(src, len);
    return static_cast<float>(has_hzb2(v) ? static_cast<double>(sum) / divisor : sum / divisor);
}

double quotient(Variant v, const double* src, int len, int divisor, VekAlgHint) {
    if (has_hzb2(v)) return packed_sum(src, len) / divisor;
    return static_cast<double>((v == Variant::px ? two_lane_sum(src, len) : rotating_sum(src, len)) / divisor);
}

Vek32fc quotient(Variant v, const Vek32fc* src, int len, int divisor, VekAlgHint hint) {
    if (v == Variant::px) {
        return map_parts(complex_sum<1>(src, len), [=](Extended sum) { return static_cast<float>(sum / divisor); });
    }
    const Complex<Extended> sums = is_fast(v, hint)
                                       ? fast_sum(reinterpret_cast<const float*>(src), 2 * std::ptrdiff_t{len}, 2)
                                       : complex_sum<4>(src, len);
    return map_parts(parts_as<double>(sums), [=](double sum) {
        return static_cast<float>(has_hzb2(v) ? sum / divisor : Extended{sum} / divisor);
    });
}

// This one multiplies by the rounded reciprocal.
Vek64fc quotient(Variant v, const Vek64fc* src, int len, int divisor, VekAlgHint) {
    if (has_hzb2(v)) return 1.0 / divisor * packed_sum(src, len);
    const Extended reciprocal = static_cast<double>(1.0L / divisor);
    return parts_as<double>(reciprocal * parts_as<Extended>(parts_as<double>(complex_sum<1>(src, len))));
}

template <class T>
Status divided_sum(Variant v, const T* src, int len, T* result, int divisor, VekAlgHint hint = VekAlgHint::none) {
    VEKS_TRY(check(len, src, result));
    *result = quotient(v, src, len, divisor, hint);
    return Status::ok;
}

}  // namespace
}  // namespace veks

VEKS_SUMS(VEKS_DEFINE)
