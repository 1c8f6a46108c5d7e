// Products of 16-bit values are summed exactly. Everything else is summed in floating point: in index order in the x87
// unit, or in the lanes of a packed kernel, where the addresses decide which product reaches which lane.
#include "modem/veks/filter/dot_product.h"

#include "modem/veks/core/packed.h"
#include "modem/veks/core/scaling.h"
#include "modem/veks/filter/reduction.h"

namespace veks {
namespace {

template <class Real, class A, class B>
auto products(const A* a, const B* b) {
    return [=](std::ptrdiff_t i) { return parts_as<Real>(load(a + i)) * parts_as<Real>(load(b + i)); };
}

// Each product joins the sum as soon as it is formed.
template <class Wide, class A, class B>
WithParts<B, Wide> sequential(const A* a, const B* b, int len) {
    WithParts<B, Wide> sum{};
    for (int i = 0; i < len; ++i) {
        const auto x = parts_as<Wide>(load(a + i));
        const auto y = parts_as<Wide>(load(b + i));
        if constexpr (ComplexElement<A>) {
            sum = {sum.re + x.re * y.re - x.im * y.im, sum.im + x.re * y.im + x.im * y.re};
        } else {
            sum = sum + x * y;
        }
    }
    return sum;
}

// ---- Exact ----

template <class A, class B>
auto exact_dot(const A* a, const B* b, int len) {
    return sequential<i64>(a, b, len);
}

// A pair of products can reach 2^31, one too many for its lane; so each is counted one short, and the ones made up.
i64 exact_dot(const i16* a, const i16* b, int len) {
    const int packed = len & ~7;
    Register sums{};
    for (int i = 0; i < packed; i += 8) {
        const I32x4 pairs = multiply_add(load_register(a + i), load_register(b + i)) - 1;
        const Register low = as<Register>(pairs), high = as<Register>(pairs >> 31);
        sums += _mm_unpacklo_epi32(low, high) + _mm_unpackhi_epi32(low, high);
    }
    return sums[0] + sums[1] + packed / 2 + sequential<i64>(a + packed, b + packed, len - packed);
}

// ---- Single precision: a6 and w7 ----

// w7 brings one source to a boundary if it can, the second for choice. Returns how far off the other then is.
template <class T>
int align_one(auto& sum, const T* a, const T* b) {
    const T* const leader = misalignment(b, sizeof(T)) == 0 ? b : a;
    if (misalignment(leader, sizeof(T)) == 0) sum.take_singly(before_boundary(leader));
    return misalignment((leader == b ? a : b) + sum.taken(), 16);
}

float single_dot(Variant v, const float* a, const float* b, int len) {
    Reduction sum(len, products<float>(a, b));
    if (v == Variant::a6) {
        sum.take_singly(before_boundary(a));
        if (const std::ptrdiff_t rest = sum.left() % 16; sum.left() >= 16) {
            while (sum.left() > rest + 8) sum.take(8);
            sum.take(4, 4);  // the last half group leaves the pipeline the other way round
            sum.take(4);
        }
        sum.halve(8, 4);
        sum.take_singly(len);
    } else if (len < 16) {
        sum.take_groups(2);
        if (sum.left() > 0) sum.take(1, 1);
    } else {
        const int offset = align_one(sum, a, b);
        sum.take_groups(offset == 0 ? 16 : offset == 4 || offset == 12 ? 8 : 12);
        sum.take_groups(2);
        sum.take_if_left(1);
        sum.merge_neighbours(4);
    }
    return sum.halve(4);
}

Vek32fc single_dot(Variant v, const float* a, const Vek32fc* b, int len) {
    Reduction sum(len, products<float>(a, b));
    if (v == Variant::a6) {
        sum.take_groups(4, 2);
        sum.halve(4, 2);
        sum.take_singly(len);
    } else {
        if (misalignment(b, 16) == 8) sum.take(1);
        sum.take_groups(misalignment(b, 8) == 0 ? 8 : 4);
        sum.take_singly(len);
        sum.merge_neighbours(2);
    }
    return sum.halve(2);
}

// The packed complex kernels sum the four real products apart, and combine them at the end.
template <class Real>
Complex<Real> four_product_dot(const Complex<Real>* a, const Complex<Real>* b, int len, int head) {
    constexpr int width = sizeof(Register) / sizeof(Complex<Real>);
    Reduction sum(len, [=](std::ptrdiff_t i) {
        return map_parts(load(a + i), [y = load(b + i)](Real part) { return part * y; });
    });
    sum.take_singly(head);
    sum.take_groups(width);
    sum.take_if_left(1);
    const auto [by_re, by_im] = sum.halve(width);
    return {by_re.re - by_im.im, by_re.im + by_im.re};
}

Vek32fc single_dot(Variant v, const Vek32fc* a, const Vek32fc* b, int len) {
    const bool head = has_hzb2(v) && misalignment(misalignment(b, 8) == 0 ? b : a, 16) == 8;
    return four_product_dot(a, b, len, head);
}

// ---- Double precision: w7 ----

template <class A, class B>
auto double_dot(const A* a, const B* b, int len) {
    return sequential<double>(a, b, len);
}

Vek64fc double_dot(const Vek64fc* a, const Vek64fc* b, int len) { return four_product_dot(a, b, len, 0); }

double double_dot(const double* a, const double* b, int len) {
    Reduction sum(len, products<double>(a, b));
    const bool both_aligned = align_one(sum, a, b) == 0;
    sum.take_groups(both_aligned ? 8 : 6);
    if (both_aligned) sum.take_groups(2);
    sum.take_singly(len);
    sum.merge_neighbours(2);
    return sum.halve(2);
}

Vek64fc double_dot(const double* a, const Vek64fc* b, int len) {
    Reduction sum(len, products<double>(a, b));
    if (misalignment(b, 16) == 0) sum.take_groups(4);
    while (misalignment(b, 16) != 0 && sum.left() >= 3) {
        sum.take(2, 2);
        sum.take(1, 2);
    }
    sum.take_singly(len);
    sum.merge_neighbours(1);
    return sum.lane[0];
}

// Both units at once: of every twelve products, six go to packed lanes and six to the x87.
double double_dot(const float* a, const float* b, int len) {
    const auto product = products<double>(a, b);
    Reduction sum(len, product);
    Extended x87_sum = misalignment(a, 8) == 4 ? sum.next() : 0;
    while (sum.left() >= 12) {
        sum.take(4);
        sum.take(2);
        for (int i = 0; i < 6; ++i) x87_sum += sum.next();
    }
    for (std::ptrdiff_t i = len - 1; i >= sum.taken(); --i) x87_sum += product(i);
    return static_cast<double>(x87_sum + sum.halve(4));
}

double double_dot(const i32* a, const i32* b, int len) {
    Reduction sum(len, products<double>(a, b));
    sum.take_groups(4, 2);
    sum.halve(4);
    sum.take_singly(len);
    return sum.lane[0];
}

// Head and tail are summed in the x87 unit.
double double_dot(const i16* a, const i32* b, int len) {
    const int head = std::min(before_boundary(b), len);
    Reduction sum(len - head, products<double>(a + head, b + head));
    sum.lane[0] = static_cast<double>(sequential<Extended>(a, b, head));
    sum.take_groups(8);
    Extended total = sum.halve(8);
    while (sum.left() > 0) total += sum.next();
    return static_cast<double>(total);
}

// ---- Results ----

// 2^-sf, for the scale factors that can make a difference to an integer result.
double factor_of(VekScaleFactor sf) { return scale_multiplier<double>(std::clamp(sf, -31, 93)); }

// Ties to even, by way of a truncation that is the variant's own.
template <class Real>
i32 scaled_by(Variant v, Real sum, double factor) {
    const Real x = limited_to<i32>(sum * factor);
    const Real biased = x >= 0 ? x + Real{0.5} : x - Real{0.5};
    const i32 whole = truncate<i32>(v, biased);
    return (whole & 1) && whole == biased ? whole - (x >= 0 ? 1 : -1) : whole;
}

template <class Result, class A, class B>
[[gnu::noinline]] Result dot(Variant v, const A* a, const B* b, int len, VekScaleFactor sf) {
    using To = Part<Result>;
    if constexpr (std::same_as<Part<B>, i16>) {
        constexpr int largest_sf = 31;
        if constexpr (std::same_as<To, i64> || std::same_as<To, float>)
            return parts_as<To>(exact_dot(a, b, len));
        else
            return scale<Result>(exact_dot(a, b, len), std::min(sf, largest_sf));
    } else {
        const auto finish = [=](auto sum) {
            if constexpr (std::integral<To>)
                return scaled_by(v, sum, factor_of(sf));
            else
                return static_cast<To>(sum);
        };
        if constexpr (std::same_as<To, float>) {
            if (has_hzb(v)) return single_dot(v, a, b, len);
        } else {
            if (has_hzb2(v)) return map_parts(double_dot(a, b, len), finish);
        }
        return map_parts(sequential<Extended>(a, b, len), finish);
    }
}

template <class A, class B, class Result>
[[gnu::noinline]] Status dot_product(Variant v, const A* a, const B* b, int len, Result* result, VekScaleFactor sf) {
    VEKS_TRY(check(len, a, b, result));
    const auto body = [=](auto...) { *result = dot<Result>(v, a, b, len, sf); };
    if constexpr (std::same_as<A, float> && std::same_as<Result, double>) {
        run_kernel(kernels::ownsDotProd_32f64f_W7, v, body, a, b, len, result);
    } else if constexpr (std::same_as<A, i16> && std::same_as<B, i32>) {
        const double factor = factor_of(sf);
        run_kernel(kernels::ownsDotProd_16s32s32s_W7, v, body, a, b, len, result, &factor);
    } else {
        body();
    }
    return Status::ok;
}

}  // namespace
}  // namespace veks

// clang-format off
VEKS_DOT_PRODUCTS(VEKS_DEFINE)
VEKS_DOT_KERNELS(VEKS_DEFINE_RETURNING)
VEKS_WIDE_DOT_KERNELS(VEKS_DEFINE_KERNEL)
